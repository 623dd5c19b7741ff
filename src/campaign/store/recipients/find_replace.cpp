/*
 * Replaces text in the address or user columns of the selected rows, or counts what would change.
 * The ids are resolved first, then read in chunks inside one transaction; each chunk's new values
 * are collected before any is written, so reading and updating do not interleave. A cell is either
 * compared whole or passed through a matcher that is built once and reused for every cell.
 * Applying goes through edit_cells, which hands over the record of written cells; a preview runs
 * the same pass and stops short of the updates.
 */
#include "campaign/store/recipients/find_replace.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ruvarivedo::store {
namespace {

// The text to find, every character standing for itself: a plain search, no pattern, so a find
// text of any length works. Without the case, characters compare by their Unicode simple case
// folding (É finds é, Σ finds ς); bytes that are not valid UTF-8 stand for themselves.
class Search {
 public:
  // The searcher keeps iterators into the pattern, so the pattern must be complete before the
  // searcher is built and must not change or move afterwards. The pattern must not be empty: an
  // empty match would never advance the replace loop. replace_in_rows refuses that case.
  Search(const std::string& find, bool match_case) : match_case_(match_case), bytes_(find) {
    if (match_case_) bytes_searcher_.emplace(bytes_.begin(), bytes_.end());
    else {
      fold(find, keys_, nullptr);
      keys_searcher_.emplace(keys_.begin(), keys_.end());
    }
  }
  Search(const Search&) = delete;  // the searchers point into the members

  // T with every match replaced, left to right; none when nothing matched.
  std::optional<std::string> replace_all(std::string_view text, std::string_view replacement) {
    if (match_case_) return replace_spans(text, replacement, [&](std::size_t from) {
      auto it = std::search(text.begin() + from, text.end(), *bytes_searcher_);
      if (it == text.end()) return std::pair{text.size(), text.size()};
      std::size_t at = std::size_t(it - text.begin());
      return std::pair{at, at + bytes_.size()};
    });
    // These buffers are members so that their capacity is reused from cell to cell.
    cell_keys_.clear();
    cell_starts_.clear();
    fold(text, cell_keys_, &cell_starts_);
    // The extra entry lets a match that ends the text find its end. In "École", starts are 0, 2,
    // 3, 4, 5 and then 6; finding "é" matches unit 0 and gives bytes 0 to 2, the whole two-byte
    // character.
    cell_starts_.push_back(text.size());
    std::size_t unit = 0;  // where the next search starts, in units
    // The byte position passed in is ignored: `unit` marks the same place in folded characters,
    // just after the previous match.
    return replace_spans(text, replacement, [&](std::size_t) {
      auto it = std::search(cell_keys_.cbegin() + std::ptrdiff_t(unit), cell_keys_.cend(), *keys_searcher_);
      if (it == cell_keys_.cend()) return std::pair{text.size(), text.size()};
      std::size_t first = std::size_t(it - cell_keys_.cbegin());
      unit = first + keys_.size();
      return std::pair{cell_starts_[first], cell_starts_[unit]};
    });
  }

 private:
  // The folded key of each character, and where each starts when asked.
  static void fold(std::string_view text, std::u32string& keys, std::vector<std::size_t>* starts) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t len = int32_t(text.size());
    int32_t i = 0;
    while (i < len) {
      const int32_t begin = i;
      UChar32 c;
      U8_NEXT(s, i, len, c);
      if (c < 0) {
        // Each invalid byte becomes its own unit, so that a match can start or end between two of
        // them and the untouched bytes are copied back exactly. Byte 0xFF becomes 0x1100FF.
        for (int32_t b = begin; b < i; ++b) {
          keys.push_back(char32_t(0x110000 + s[b]));  // outside every code point
          if (starts) starts->push_back(std::size_t(b));
        }
        continue;
      }
      keys.push_back(char32_t(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
      if (starts) starts->push_back(std::size_t(begin));
    }
  }

  // `next(from)` gives the byte span of the next match at or after `from` ({size, size}: none).
  template <class Next>
  static std::optional<std::string> replace_spans(std::string_view text, std::string_view replacement, Next next) {
    std::string out;
    std::size_t copied = 0;
    bool any = false;
    // Searching resumes after the matched source text, so inserted text is never searched again.
    // Replacing "aa" by "b" in "aaa" takes bytes 0 to 2, finds nothing from 2 on, and gives "ba".
    for (;;) {
      auto [first, last] = next(copied);
      // A real match is not empty and so starts before the end; it cannot be mistaken for this
      // pair.
      if (first == text.size() && last == text.size()) break;
      out.append(text.substr(copied, first - copied));
      out.append(replacement);  // inserted as it is: no group references, no escapes
      copied = last;
      any = true;
    }
    if (!any) return std::nullopt;
    out.append(text.substr(copied));
    return out;
  }

  bool match_case_;
  std::string bytes_;
  std::u32string keys_;
  std::optional<std::boyer_moore_horspool_searcher<std::string::const_iterator>> bytes_searcher_;
  std::optional<std::boyer_moore_horspool_searcher<std::u32string::const_iterator>> keys_searcher_;
  std::u32string cell_keys_;
  std::vector<std::size_t> cell_starts_;
};

struct SearchedField {
  std::optional<std::int64_t> column;  // none: the address
  std::string expression;
};

// `field` is an index into the list of searched fields, not a column id.
struct Change {
  std::int64_t id;
  std::size_t field;
  std::string value;
};

}  // namespace

Result<records::ReplaceResult> replace_in_rows(CampaignDoc& doc, const records::Target& target,
                                               const records::Replace& spec, bool apply) {
  // An empty find text is allowed for whole cells, where it matches the empty ones.
  if (spec.find.empty() && !spec.wholeCell) return std::unexpected(cmd_error("Indiquez le texte à rechercher."));

  std::vector<SearchedField> fields;
  if (!spec.field) {
    auto columns = TRY(list_columns(doc.conn));
    fields.push_back({std::nullopt, "email"});
    // A NULL cell is read as empty text, so it compares like any other cell.
    for (const auto& c : columns) fields.push_back({c.id, fmt::format("COALESCE({}, '')", quoted_column(c.id))});
  } else if (std::holds_alternative<records::FieldEmail>(*spec.field)) {
    fields.push_back({std::nullopt, "email"});
  } else {
    auto column = TRY(find_column(doc.conn, std::get<records::FieldColumn>(*spec.field).id));
    fields.push_back({column.id, fmt::format("COALESCE({}, '')", quoted_column(column.id))});
  }

  // Built only for partial matches; the row loop uses it under the same condition.
  std::optional<Search> search;
  std::string find_lower;
  if (spec.wholeCell) find_lower = unicode_lower(spec.find);
  else search.emplace(spec.find, spec.matchCase);

  auto ids = TRY(selection_ids(doc, target));

  records::ReplaceResult result{.cells = 0, .rows = 0};  // counted as the cells are written
  // The cells the replace writes are told to the search copy's follower as they go.
  const auto run = [&](WrittenCells& written) -> Result<std::int64_t> {
    auto tx = TRY(store::db(sqlite::Transaction::begin(doc.conn)));
    auto address_update = TRY(store::db(doc.conn.prepare(fmt::format(
        "UPDATE recipients SET email = ?1, email_key = ?2, domain = ?3, syntax_ok = ?4, updated_at = {} WHERE id = ?5",
        SQL_NOW))));
    std::map<std::int64_t, sqlite::Statement> column_updates;

    std::string select_head = "SELECT id";
    for (const auto& f : fields) select_head += ", " + f.expression;
    select_head += " FROM recipients WHERE id IN (";

    std::vector<Change> changes;
    // 1,200 ids make chunks of 500, 500 and 200, each with as many placeholders as ids.
    for (std::size_t from = 0; from < ids.size(); from += replace_chunk_size) {
      const std::size_t n = std::min(replace_chunk_size, ids.size() - from);
      std::string sql = select_head;
      for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
      sql += ")";
      auto st = TRY(store::db(doc.conn.prepare(sql, true)));
      for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), ids[from + i]);
      changes.clear();
      for (;;) {
        auto row = TRY(store::db(st.step()));
        if (!row) break;
        const std::int64_t id = st.int64(0);
        bool row_changed = false;
        for (std::size_t f = 0; f < fields.size(); ++f) {
          // Result column 0 is the id, so field f is at f + 1.
          std::string_view cell = st.text_view(static_cast<int>(f + 1));
          std::optional<std::string> value;
          if (spec.wholeCell) {
            bool equal = spec.matchCase ? cell == spec.find : unicode_lower(cell) == find_lower;
            // A cell that already holds the replacement is neither counted nor written; the
            // partial branch below drops unchanged results likewise.
            if (equal && cell != spec.replace) value = spec.replace;
          } else {
            value = search->replace_all(cell, spec.replace);
            if (value && *value == cell) value.reset();
          }
          if (!value) continue;
          ++result.cells;
          row_changed = true;
          changes.push_back(Change{id, f, std::move(*value)});
        }
        // A row counts once, however many of its cells change.
        if (row_changed) ++result.rows;
      }
      // A preview leaves here with its counts made, before any update or report of a written cell.
      if (!apply) continue;
      for (auto& c : changes) {
        const SearchedField& field = fields[c.field];
        if (!field.column) {
          auto& up = address_update;
          up.reset();
          // The key, domain and syntax flag are derived from the address and must change with it.
          // An address that becomes invalid is still written, with syntax_ok false.
          up.bind(1, c.value).bind(2, email_key(c.value)).bind(3, email_domain(c.value));
          up.bind(4, !check_email_syntax(c.value).has_value()).bind(5, c.id);
          TRY(store::db(up.run()));
          continue;
        }
        // One statement per column, prepared at its first change and reused across the chunks.
        auto it = column_updates.find(*field.column);
        if (it == column_updates.end()) {
          auto prepared = TRY(store::db(doc.conn.prepare(fmt::format("UPDATE recipients SET {} = ?1, updated_at = {} WHERE id = ?2",
                                                       quoted_column(*field.column), SQL_NOW))));
          it = column_updates.emplace(*field.column, std::move(prepared)).first;
        }
        auto& up = it->second;
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        up.reset();
        // An emptied column cell is stored as NULL, which the select above reads back as empty
        // text.
        if (c.value.empty())
          up.bind(1, nullptr);
        else
          up.bind(1, c.value);
        up.bind(2, c.id);
        TRY(store::db(up.run()));
      }
      for (const auto& c : changes) {
        written.wrote(c.id, fields[c.field].column, c.value);
        // A new address also changes the stored domain, so both are reported.
        if (!fields[c.field].column) written.wrote_domain(c.id, email_domain(c.value));
      }
    }
    // An error in any chunk returns before this point, so earlier chunks are not committed either.
    if (apply) {
      TRY(store::db(tx.commit()));
    }
    // A preview leaves the transaction to roll back: nothing was written.
    return result.rows;
  };
  if (apply) {
    TRY(edit_cells(doc, run));
  } else {
    // `run` needs a record to write to, but a preview adds nothing to it.
    WrittenCells none;
    TRY(run(none));
  }
  return result;
}

}  // namespace ruvarivedo::store
