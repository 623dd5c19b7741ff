#include "campaign/lists/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/try.hpp"
#include "campaign/lists/export_csv.hpp"
#include "campaign/lists/export_xlsx.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t address_pixels = 240;
constexpr std::int64_t default_pixels = 140;

// Removes the temporary file unless the export got as far as renaming it.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Created exclusively and never through a symbolic link. A leftover of an earlier export that
  // stopped midway is unlinked first (unlinking never follows a link).
  int create() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) return 0;
      if (errno != EEXIST || attempt > 0) break;
      if (::unlink(path_.c_str()) != 0) break;
    }
    int e = errno;
    kept_ = true;  // nothing of ours to remove
    return e;
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  // Forces the data to disk and closes; an errno on failure.
  int sync_and_close() {
    int e = 0;
    if (::fsync(fd_) != 0) e = errno;
    if (::close(fd_) != 0 && !e) e = errno;
    fd_ = -1;
    return e;
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// What the file shows of one recipient.
struct ExportRow {
  std::int64_t id = 0;
  std::string email;
  std::optional<std::int64_t> highlight;
  std::optional<std::int64_t> consent;
  std::vector<std::string> values;  // one per user column
};

// Reads slices of rows by id, in the order asked (ids without a row are left out). Only what the
// file shows is read: the states come from the document's own computation, once for all rows.
class SliceReader {
 public:
  SliceReader(store::sqlite::Connection& conn, const std::vector<store::Column>& columns) : conn_(conn) {
    for (const auto& c : columns) cells_ += fmt::format(", {}", store::quoted_column(c.id));
    width_ = columns.size();
  }

  Result<std::vector<ExportRow>> read(const std::vector<std::int64_t>& ids) {
    std::unordered_map<std::int64_t, std::size_t> slot;
    slot.reserve(ids.size());
    for (auto id : ids) slot.emplace(id, slot.size());
    store::sqlite::Statement partial;
    store::sqlite::Statement* st = nullptr;
    if (ids.size() == export_slice && full_) {
      full_->reset();
      st = &*full_;
    } else {
      std::string marks;
      for (std::size_t i = 0; i < ids.size(); ++i) marks += i ? ",?" : "?";
      auto p = TRY(store::db(conn_.prepare(fmt::format(
          "SELECT id, email, highlight, tracking_consent{} FROM recipients WHERE id IN ({})", cells_, marks))));
      if (ids.size() == export_slice) {
        full_ = std::move(p);
        st = &*full_;
      } else {
        partial = std::move(p);
        st = &partial;
      }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) st->bind(static_cast<int>(i + 1), ids[i]);
    std::vector<std::optional<ExportRow>> found(ids.size());
    for (;;) {
      auto more = TRY(store::db(st->step()));
      if (!more) break;
      ExportRow row;
      row.id = st->int64(0);
      row.email = st->text(1);
      row.highlight = st->opt_int64(2);
      row.consent = st->opt_int64(3);
      row.values.reserve(width_);
      for (std::size_t c = 0; c < width_; ++c) row.values.push_back(st->text(static_cast<int>(4 + c)));
      if (auto it = slot.find(row.id); it != slot.end()) found[it->second] = std::move(row);
    }
    st->clear_bindings();
    std::vector<ExportRow> out;
    out.reserve(ids.size());
    for (auto& f : found)
      if (f) out.push_back(std::move(*f));
    return out;
  }

 private:
  store::sqlite::Connection& conn_;
  std::string cells_;
  std::size_t width_ = 0;
  std::optional<store::sqlite::Statement> full_;
};

// Every row's state name, by id: the document's cached states, else the store's state query.
Result<void> row_state_names(store::CampaignDoc& doc, std::deque<std::string>& storage,
                             std::unordered_map<std::int64_t, std::string_view>& out) {
  auto cached = TRY(store::doc_row_states(doc));
  if (cached) {
    const auto& s = *cached;
    out.reserve(s.ids.size());
    for (std::size_t i = 0; i < s.ids.size(); ++i) out.emplace(s.ids[i], store::state_name(s.states[i]));
    return {};
  }
  // A state the cache does not know (a file changed elsewhere): the store's query says it.
  auto st = TRY(store::db(doc.conn.prepare(store::STATE_QUERY)));
  for (;;) {
    auto more = TRY(store::db(st.step()));
    if (!more) break;
    std::string_view state = st.text_view(1);
    if (storage.empty() || storage.back() != state) storage.emplace_back(state);
    out.emplace(st.int64(0), storage.back());
  }
  return {};
}

CmdError errno_export_error(int error_number) {
  return cmd_error("Erreur pendant l'export : {e}", {{"e", i18n::system_error_text(error_number)}});
}

bool has_final_name(const fs::path& p) {
  auto name = p.filename();
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

fs::path export_temporary_path(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".part");
}

CmdError file_write_error(const fs::path& target, int error_number) {
  std::string name = has_final_name(target) ? target.filename().string() : std::string();
  if (error_number == EACCES || error_number == EPERM)
    return cmd_error(
        "Impossible d'écrire « {name} » : le fichier est peut-être ouvert dans un autre logiciel (Excel ?), ou le "
        "dossier est protégé.",
        {{"name", name}});
  return cmd_error("Impossible d'écrire « {name} » : {e}", {{"name", name}, {"e", i18n::system_error_text(error_number)}});
}

Result<ExportResult> export_recipients(store::CampaignDoc& doc, const records::Target& target, const ExportSpec& spec) {
  const fs::path path(spec.path);
  if (!has_final_name(path)) return std::unexpected(cmd_error("Indiquez le nom du fichier d'export."));

  // Without a search or filter the grid already holds every id in the list's order.
  const bool unfiltered = !doc.view.highlight && !doc.view.finder && doc.view.search.empty() && !doc.view.state;
  auto ids = std::holds_alternative<records::TargetAll>(target) && unfiltered ? doc.view_ids.all()
                                                                              : TRY(store::selection_ids(doc, target));
  auto columns = TRY(store::list_columns(doc.conn));
  std::set<std::int64_t> sent;
  if (spec.sent) {
    auto s = TRY(store::sent_row_ids(doc.conn));
    sent = std::move(s);
  }

  // Header and widths.
  std::vector<std::string> header{i18n::translate_owned("e-mail")};
  std::vector<double> widths{xlsx_column_width(address_pixels)};
  for (const auto& c : columns) {
    header.push_back(c.label);
    widths.push_back(xlsx_column_width(c.width.value_or(default_pixels)));
  }
  auto extra_column = [&](std::string_view french) {
    header.push_back(i18n::translate_owned(french));
    widths.push_back(xlsx_column_width(default_pixels));
  };
  if (spec.consent) extra_column("Consentement suivi");
  if (spec.state) extra_column("État");
  if (spec.highlight) extra_column("Surlignage");
  if (spec.sent) extra_column("Envoyé");

  const std::string yes_consent = i18n::translate_in_context("consent", "oui");
  const std::string no_consent = i18n::translate_in_context("consent", "non");
  const std::string yes_sent = i18n::translate_owned("Oui");
  const std::string no_sent = i18n::translate_owned("Non");

  TemporaryFile temp(export_temporary_path(path));
  if (int e = temp.create()) return std::unexpected(file_write_error(path, e));

  std::optional<CsvWriter> csv;
  std::optional<XlsxWriter> xlsx;
  // The package is written by name when it is closed: through our own descriptor, so it lands in
  // the file created above and nowhere a link could lead.
  const std::string fd_path = "/proc/self/fd/" + std::to_string(temp.fd());
  if (spec.format == records::ExportFormat::csv) {
    csv.emplace(temp.fd(), csv_separator(spec.separator), spec.encoding);
  } else {
    xlsx.emplace(fd_path, i18n::translate("Destinataires"));
    TRY(xlsx->set_widths(widths));
  }
  auto write = [&](const std::vector<std::string_view>& cells) -> Result<void> {
    if (csv) {
      csv->write_record(cells);
      return {};
    }
    return xlsx->write_row(cells);
  };

  std::vector<std::string_view> cells;
  for (const auto& h : header) cells.push_back(h);
  TRY(write(cells));

  std::deque<std::string> state_storage;  // stable texts the map points into
  std::unordered_map<std::int64_t, std::string_view> states;
  if (spec.state) {
    TRY(row_state_names(doc, state_storage, states));
  }
  std::map<std::string_view, std::string> state_labels;
  auto label_of = [&](std::int64_t id) -> const std::string& {
    auto it = states.find(id);
    std::string_view name = it == states.end() ? std::string_view() : it->second;
    auto [l, added] = state_labels.try_emplace(name);
    // A row filtered at sending time has no state of its own to show.
    if (added && name != "filtered") l->second = store::state_label(name);
    return l->second;
  };

  std::uint64_t written = 0;
  std::vector<std::string> extras;
  // One row out; `value(c)` is the cell of user column c.
  auto emit = [&](std::int64_t id, std::string_view email, std::optional<std::int64_t> highlight,
                  std::optional<std::int64_t> consent, auto&& value) -> Result<void> {
    extras.clear();
    if (spec.consent) extras.push_back(consent ? (*consent == 1 ? yes_consent : no_consent) : std::string());
    if (spec.state) extras.push_back(label_of(id));
    if (spec.highlight) {
      std::string h;
      if (highlight) {
        auto named = spec.highlightNames.find(*highlight);
        h = named != spec.highlightNames.end() ? named->second
                                               : i18n::user_message("Couleur {h}", {{"h", std::to_string(*highlight)}});
      }
      extras.push_back(std::move(h));
    }
    if (spec.sent) extras.push_back(sent.contains(id) ? yes_sent : no_sent);
    cells.clear();
    cells.push_back(email);
    for (std::size_t c = 0; c < columns.size(); ++c) cells.push_back(value(c));
    for (const auto& e : extras) cells.push_back(e);
    TRY(write(cells));
    ++written;
    return {};
  };

  // A slice of ascending ids that lie close together (every row, or a view in id order) is read
  // in one range scan and written straight from the statement; any other slice is read by id.
  std::string cell_list;
  for (const auto& c : columns) cell_list += fmt::format(", {}", store::quoted_column(c.id));
  auto range = TRY(store::db(doc.conn.prepare(fmt::format(
      "SELECT id, email, highlight, tracking_consent{} FROM recipients WHERE id BETWEEN ?1 AND ?2 ORDER BY id",
      cell_list))));
  SliceReader reader(doc.conn, columns);
  std::vector<std::int64_t> slice;
  for (std::size_t start = 0; start < ids.size(); start += export_slice) {
    slice.assign(ids.begin() + static_cast<std::ptrdiff_t>(start),
                 ids.begin() + static_cast<std::ptrdiff_t>(std::min(start + export_slice, ids.size())));
    const bool ascending = std::adjacent_find(slice.begin(), slice.end(), std::greater_equal<>()) == slice.end();
    if (ascending && static_cast<std::uint64_t>(slice.back() - slice.front()) < 2 * slice.size()) {
      range.reset();
      range.bind(1, slice.front()).bind(2, slice.back());
      std::size_t k = 0;
      for (;;) {
        auto more = TRY(store::db(range.step()));
        if (!more) break;
        const std::int64_t id = range.int64(0);
        while (k < slice.size() && slice[k] < id) ++k;
        if (k == slice.size()) break;
        if (slice[k] != id) continue;  // a row between two of the slice that is not asked
        auto& st = range;
        TRY(emit(id, st.text_view(1), st.opt_int64(2), st.opt_int64(3),
                      [&](std::size_t c) { return st.text_view(static_cast<int>(4 + c)); }));
      }
      continue;
    }
    auto rows = TRY(reader.read(slice));
    for (const auto& row : rows) {
      TRY(emit(row.id, row.email, row.highlight, row.consent, [&](std::size_t c) {
        return c < row.values.size() ? std::string_view(row.values[c]) : std::string_view();
      }));
    }
  }

  std::uint64_t replaced = 0;
  if (csv) {
    TRY(csv->flush());
    replaced = csv->replaced_chars();
  } else {
    TRY(xlsx->close());
  }
  if (int e = temp.sync_and_close()) return std::unexpected(errno_export_error(e));

  if (::rename(temp.path().c_str(), path.c_str()) != 0) return std::unexpected(file_write_error(path, errno));
  temp.keep();
  // The new name itself reaches the disk with the folder's entry.
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ExportResult{written, spec.path, replaced};
}

}  // namespace ruvarivedo::lists
