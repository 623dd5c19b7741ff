#include "campaign/lists/import_commit.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/try.hpp"
#include "campaign/lists/csv_file.hpp"
#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/shaped_slices.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/recipients/recipient_indexes.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"
#include "platform/usable_cpus.hpp"

namespace ruvarivedo::lists {
namespace {

// The tokens drawn ahead for an import, at most: the rows of a CSV file are estimated, and a file
// whose first rows are much shorter than the rest must not make it hold tokens for rows it has not.
constexpr std::size_t max_drawn_tokens = std::size_t{1} << 22;

// The mapping follows the headers when the source holds the same headers in another order.
void follow_moved_columns(std::vector<records::ImportTarget>& mapping, const std::vector<std::string>& now,
                          const std::optional<std::vector<std::string>>& before) {
  if (!before || *before == now || before->size() != now.size() || mapping.size() != now.size()) return;
  std::multimap<std::string_view, std::size_t> at;
  for (std::size_t i = 0; i < before->size(); ++i) at.emplace((*before)[i], i);
  std::vector<records::ImportTarget> moved(now.size());
  for (std::size_t j = 0; j < now.size(); ++j) {
    auto it = at.find(now[j]);
    if (it == at.end()) return;  // not the same columns: matched by position
    moved[j] = mapping[it->second];
    at.erase(it);
  }
  mapping = std::move(moved);
}

// A source as the commit reads it: its headers with its first rows, and for a CSV file the rest of
// its records, read as they are inserted. Only a slice of a large file is held at a time.
struct CommitSource {
  std::string label;
  std::vector<std::string> headers;
  store::CellRows first;
  std::optional<CsvFile> rest;
  std::size_t widest = 0;  // of the records read so far, a header row included
  std::size_t expected_rows = 0;  // the rows the whole source should give, estimated for a CSV file
};

// The rows of a CSV file are not counted before they are read. The file's size against the bytes
// its first records took (each cell's text and the one byte that ends it) tells how many to
// expect: quotes, a wider encoding or blank rows make it too high, which at worst makes the
// indexes once over rows they would have taken one by one, never changes what lands.
std::size_t expected_csv_rows(const std::filesystem::path& path, const store::CellRows& first) {
  const std::size_t bytes = first.text.size() + first.ends.size();
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || bytes == 0) return first.size();
  return std::max(first.size(), static_cast<std::size_t>(static_cast<double>(size) / static_cast<double>(bytes) *
                                                         static_cast<double>(first.size())));
}

CommitSource table_commit_source(ImportTable table) {
  CommitSource out;
  out.label = std::move(table.label);
  out.headers = std::move(table.headers);
  out.first = std::move(table.rows);
  out.widest = out.headers.size();
  out.expected_rows = out.first.size();
  return out;
}

// `width`: the width the mapping expects. Past the first slice of a CSV file the width of the
// source is not known yet: the headers are widened to the expected one, and the records that
// follow are checked against it as they come.
Result<CommitSource> read_commit_source(const records::Source& source, const store::SourceTable* pending,
                                        std::size_t width) {
  CommitSource out;
  if (const auto* s = std::get_if<records::SourceCsv>(&source)) {
    const std::filesystem::path path(s->path);
    auto csv = TRY(CsvFile::open(path, s->encoding, s->delimiter));
    store::CellRows records;
    std::vector<std::string_view> cells;
    bool more = true;
    while (records.size() <= insert_slice && (more = TRY(csv.next(cells)))) {
      records.begin_row();
      for (auto c : cells) records.add_cell(c);
    }
    out.widest = records.widest();
    out.expected_rows = more ? expected_csv_rows(path, records) : records.size();
    auto shaped = take_header_row(std::move(records), s->header, more ? width : 0);
    out.headers = std::move(shaped.headers);
    out.first = std::move(shaped.rows);
    out.label = source_file_label(path);
    if (more) out.rest.emplace(std::move(csv));
    return out;
  }
  return table_commit_source(TRY(read_import_source(source, pending)));
}

// Shapes source rows into slices for the store and inserts them a slice at a time.
class RowWriter {
 public:
  RowWriter(store::CampaignDoc& doc, const std::vector<std::optional<std::int64_t>>& column_of, std::size_t email_col,
            std::optional<std::size_t> consent_col, std::size_t expected_rows, CommitOutcome& out)
      : doc_(doc), shaper_(column_of, email_col, consent_col), out_(out),
        tokens_(std::min(expected_rows, max_drawn_tokens)) {}

  const RowShaper& shaper() const { return shaper_; }

  template <class... Row>
  Result<void> add(const Row&... row) {
    shaper_.add(row..., slice_);
    if (slice_.rows.size() == insert_slice) return flush();
    return {};
  }

  Result<void> flush() { return insert(slice_); }

  // A slice shaped elsewhere, after every row added before it; left empty.
  Result<void> insert(ShapedSlice& slice) {
    out_.report.skippedEmpty += slice.skipped_empty;
    out_.report.consentYes += slice.consent_yes;
    out_.report.consentUnreadable += slice.consent_unreadable;
    if (slice.rows.empty()) return slice.clear(), Result<void>();
    // A table read whole is written after its reading: a stop asked meanwhile is obeyed here.
    if (reading_stopped()) return std::unexpected(reading_stopped_error());
    auto ids = TRY(store::insert_cell_rows(doc_, slice.rows, shaper_.column_ids(), slice.consents, out_.label, tokens_));
    out_.report.added += ids.size();
    slice.clear();
    return {};
  }

 private:
  store::CampaignDoc& doc_;
  RowShaper shaper_;
  CommitOutcome& out_;
  ShapedSlice slice_;
  store::TokenRun tokens_;  // one run for every slice: the token index grows at its end throughout
};

// The undo history as the connection holds it beside its log. A column made starts it afresh; the
// log's rows come back with a rollback, and the history must come back with them.
struct UndoHistory {
  std::optional<std::size_t> clean_depth;
  std::vector<store::UndoStep> undo_stack, redo_stack;
  std::optional<std::string> pending_label;
  std::int64_t log_mark = 0;

  static UndoHistory of(const store::CampaignDoc& doc) {
    return {doc.clean_depth, doc.undo_stack, doc.redo_stack, doc.pending_label, doc.log_mark};
  }
  void restore(store::CampaignDoc& doc) && {
    doc.clean_depth = clean_depth;
    doc.undo_stack = std::move(undo_stack);
    doc.redo_stack = std::move(redo_stack);
    doc.pending_label = std::move(pending_label);
    doc.log_mark = log_mark;
  }
};

// One commit from the mapping's checks to the counts: started once the headers are known, then
// fed rows, then finished. Dropped before its end, it takes back everything it wrote, and the undo
// history is as it was: an import that adds nothing leaves no step and keeps the redo.
class ImportRun {
 public:
  ImportRun(store::CampaignDoc& doc, std::vector<records::ImportTarget> mapping)
      : doc_(doc), mapping_(std::move(mapping)), view_size_(doc.view_ids.size()) {}
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;
  ~ImportRun() {
    if (!tx_ || done_) return;
    doc_.view_ids.edit().resize(std::min(doc_.view_ids.size(), view_size_));
    std::move(*history_).restore(doc_);
  }

  std::size_t width() const { return mapping_.size(); }

  Result<void> start(std::string label, std::vector<std::string> headers, std::size_t expected_rows,
                     const std::optional<std::vector<std::string>>& preview_headers) {
    headers_ = std::move(headers);
    follow_moved_columns(mapping_, headers_, preview_headers);
    if (mapping_.size() != headers_.size()) return std::unexpected(source_changed());

    std::optional<std::size_t> email_col, consent_col;
    std::size_t consents = 0;
    for (std::size_t c = 0; c < mapping_.size(); ++c) {
      if (std::holds_alternative<records::TargetEmail>(mapping_[c]) && !email_col) email_col = c;
      if (std::holds_alternative<records::TargetConsent>(mapping_[c])) consent_col = c, ++consents;
    }
    if (!email_col) return std::unexpected(cmd_error("Indiquez quelle colonne contient l'adresse e-mail."));
    if (consents >= 2)
      return std::unexpected(cmd_error("Une seule colonne de la source peut donner le consentement au suivi."));
    out_.label = std::move(label);

    // Every new column is checked before anything is written.
    std::vector<std::pair<std::string, std::string>> new_keys;  // merge key, trimmed label
    for (const auto& t : mapping_) {
      const auto* n = std::get_if<records::TargetNewColumn>(&t);
      if (!n) continue;
      auto checked = TRY(store::check_column_label(doc_.conn, n->label, std::nullopt));
      for (const auto& [key, label] : new_keys)
        if (key == checked.merge_key)
          return std::unexpected(cmd_error("Deux colonnes à créer portent le même nom : « {first} » et « {second} ». "
                                           "Renommez l'une ou associez-la à une colonne existante.",
                                           {{"first", label}, {"second", checked.label}}));
      new_keys.emplace_back(checked.merge_key, checked.label);
    }

    before_ = TRY(store::doc_state_counts(doc_));

    // The columns and the rows land together, or not at all: a failure while the rest of the file
    // is read takes the columns back with the rows.
    const std::optional<std::string> step = doc_.pending_label;
    history_ = UndoHistory::of(doc_);
    tx_.emplace(TRY(store::db(store::sqlite::Transaction::begin(doc_.conn))));

    std::vector<std::optional<std::int64_t>> column_of(mapping_.size());
    bool made_columns = false;
    for (std::size_t c = 0; c < mapping_.size(); ++c) {
      if (const auto* t = std::get_if<records::TargetColumn>(&mapping_[c])) {
        column_of[c] = t->id;
      } else if (const auto* n = std::get_if<records::TargetNewColumn>(&mapping_[c])) {
        auto made = TRY(store::add_column(doc_, n->label));
        made_columns = true;
        column_of[c] = made.id;
        out_.report.newColumns.push_back(made.label);
        mapping_[c] = records::TargetColumn{made.id};
      }
    }
    // Making a column starts the history afresh; the rows that follow are still this step's.
    if (made_columns) doc_.pending_label = step;

    // An import of more than one slice makes the indexes once, after its last slice, when it adds at
    // least as many rows as the campaign holds (a single slice decides so itself).
    if (expected_rows > insert_slice) TRY(store::db(indexes_.drop_for(doc_.conn, expected_rows)));
    writer_.emplace(doc_, column_of, *email_col, consent_col, expected_rows, out_);
    return {};
  }

  RowWriter& writer() { return *writer_; }

  // `release`: frees what the source holds, once its rows are all written.
  template <class Release>
  Result<CommitOutcome> finish(Release&& release) {
    TRY(writer_->flush());
    if (auto m = indexes_.make_again(doc_.conn); !m) return std::unexpected(store::campaign_file_error(m.error()));
    // Read through: the counts below go over every row, with nothing of the source left in memory.
    release();
    // The last moment a stop can be obeyed: past it the rows land, and a stop is answered false.
    if (!pass_last_stop()) return std::unexpected(reading_stopped_error());
    if (auto c = tx_->commit(); !c) return std::unexpected(store::campaign_file_error(c.error()));
    done_ = true;

    // A large insert leaves the page cache full of the pages it wrote; the counts below read the
    // rows once over, and need not find it full on top of what they hold themselves.
    if (out_.report.added > insert_slice) (void)doc_.conn.exec("PRAGMA shrink_memory");
    TRY(store::refresh_view_ids(doc_));
    auto after = TRY(store::doc_state_counts(doc_));
    out_.report.invalid = after.invalid - before_.invalid;
    out_.report.duplicate = after.duplicate - before_.duplicate;
    for (std::size_t c = 0; c < mapping_.size(); ++c) out_.resolved.emplace_back(headers_[c], mapping_[c]);
    return std::move(out_);
  }

 private:
  store::CampaignDoc& doc_;
  std::vector<records::ImportTarget> mapping_;
  std::vector<std::string> headers_;
  std::size_t view_size_;
  CommitOutcome out_;
  store::StateCounts before_{};
  std::optional<UndoHistory> history_;  // taken just before tx_ begins
  std::optional<store::sqlite::Transaction> tx_;
  store::DroppedIndexes indexes_;
  std::optional<RowWriter> writer_;
  bool done_ = false;
};

// Every row of the source through the writer; a record of the rest of a CSV file that does not
// fit the mapping's width stops the commit. The rest is read and shaped ahead of the inserts.
Result<void> write_rows(CommitSource& src, RowWriter& writer, std::size_t width) {
  for (std::size_t r = 0; r < src.first.size(); ++r) {
    TRY(writer.add(src.first, r));
    // Rows staged on disk are read once: the pages behind need not stay in memory.
    if (r % insert_slice == insert_slice - 1) src.first.drop_read_pages();
  }
  TRY(writer.flush());
  if (!src.rest) return {};
  src.first = {};  // written: the slices that follow need its memory more
  CsvSlices rest(*src.rest, writer.shaper(), width, src.widest, platform::usable_cpus() >= 2);
  ShapedSlice slice;
  for (bool more = true; more;) {
    more = TRY(rest.next(slice));
    TRY(writer.insert(slice));
  }
  return {};
}

// An xlsx sheet written as it is read, a block of rows at a time, never held whole. The range's
// first column is taken from the first block: none (with everything written taken back) when a
// later cell lies left of it or past the mapping's width, or when the cells come out of reading
// order: such a sheet is read again whole. An xlsx under any name streams so; the other formats
// are read whole, and their rows written once read.
Result<std::optional<CommitOutcome>> commit_streamed_sheet(
    store::CampaignDoc& doc, const records::SourceExcel& s, const std::vector<records::ImportTarget>& mapping,
    const std::optional<std::vector<std::string>>& preview_headers) {
  const std::filesystem::path path(s.path);
  ImportRun run(doc, mapping);
  const std::string label = source_file_label(path);
  std::optional<CmdError> failed;       // the writing's failure, which stopped the reading
  std::optional<std::size_t> offset;    // the range's first column, from the first block
  bool read_again = false;
  RowBlocks blocks;
  blocks.rows = insert_slice;

  auto start = [&](store::CellRows& rows, std::size_t first_column, std::size_t width,
                   std::size_t expected_rows) -> Result<void> {
    offset = first_column;
    shift_columns(rows, first_column);
    auto shaped = take_header_row(std::move(rows), s.header, width);
    TRY(run.start(label, std::move(shaped.headers), expected_rows, preview_headers));
    for (std::size_t r = 0; r < shaped.rows.size(); ++r) TRY(run.writer().add(shaped.rows, r));
    return {};
  };
  // Rows after the first block: within the columns the first one set, or the sheet is read again.
  auto more = [&](store::CellRows& rows) -> Result<bool> {
    for (auto c : rows.cols)
      if (c < *offset || c - *offset >= run.width()) return false;
    shift_columns(rows, *offset);
    for (std::size_t r = 0; r < rows.size(); ++r) TRY(run.writer().add(rows, r));
    return true;
  };
  blocks.take = [&](store::CellRows& rows) {
    Result<bool> went = true;
    if (!offset) {
      std::size_t first = max_sheet_columns;
      for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows.stored_end(r) > rows.firsts[r]) first = std::min<std::size_t>(first, rows.cols[rows.firsts[r]]);
      const std::size_t expected = std::max<std::size_t>(blocks.rows_hint, rows.size() + 1);
      if (rows.widest() - first > run.width())
        went = false;
      else if (auto r = start(rows, first, run.width(), expected); !r)
        went = std::unexpected(r.error());
    } else {
      went = more(rows);
    }
    if (!went) failed = went.error();
    else if (!*went) read_again = true;
    return went && *went;
  };

  auto sheet = TRY(read_workbook(path, s.sheet, &blocks));
  if (failed) return std::unexpected(*failed);
  if (read_again || blocks.unordered) return std::nullopt;
  if (!offset) {
    // The sheet fitted in one block: read whole, as any other.
    TRY(start(sheet.records, sheet.first_column, sheet.width, sheet.records.size()));
  } else {
    const bool went = TRY(more(sheet.records));
    if (!went || sheet.first_column != *offset) return std::nullopt;
    if (sheet.width != run.width()) return std::unexpected(source_changed());
  }
  return TRY(run.finish([&] { sheet.records = {}; }));
}

Result<CommitOutcome> commit_source(store::CampaignDoc& doc, CommitSource& src, std::vector<records::ImportTarget> mapping,
                                    const std::optional<std::vector<std::string>>& preview_headers) {
  ImportRun run(doc, std::move(mapping));
  TRY(run.start(src.label, std::move(src.headers), src.expected_rows, preview_headers));
  TRY(write_rows(src, run.writer(), run.width()));
  return run.finish([&] {
    src.first = {};
    src.rest.reset();
  });
}

}  // namespace

Result<CommitOutcome> commit_import(store::CampaignDoc& doc, const records::Source& source,
                                    const store::SourceTable* pending, std::vector<records::ImportTarget> mapping,
                                    const std::optional<std::vector<std::string>>& preview_headers) {
  if (const auto* s = std::get_if<records::SourceExcel>(&source)) {
    auto streamed = TRY(commit_streamed_sheet(doc, *s, mapping, preview_headers));
    if (streamed) return std::move(*streamed);
  }
  auto src = TRY(read_commit_source(source, pending, mapping.size()));
  return commit_source(doc, src, std::move(mapping), preview_headers);
}

Result<CommitOutcome> commit_read_table(store::CampaignDoc& doc, ImportTable table,
                                        std::vector<records::ImportTarget> mapping,
                                        const std::optional<std::vector<std::string>>& preview_headers) {
  auto src = table_commit_source(std::move(table));
  return commit_source(doc, src, std::move(mapping), preview_headers);
}

}  // namespace ruvarivedo::lists
