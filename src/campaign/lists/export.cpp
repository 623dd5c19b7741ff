#include "campaign/lists/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "base/try.hpp"
#include "campaign/lists/export_csv.hpp"
#include "campaign/lists/export_xlsx.hpp"
#include "campaign/store/columns.hpp"
#include "campaign/store/doc.hpp"
#include "campaign/store/grid_view.hpp"
#include "campaign/store/recipient_states.hpp"
#include "campaign/store/row_reading.hpp"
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

CmdError export_error(int error_number) {
  return cmd_error("Erreur pendant l'export : {e}", {{"e", std::strerror(error_number)}});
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
  return cmd_error("Impossible d'écrire « {name} » : {e}", {{"name", name}, {"e", std::strerror(error_number)}});
}

Result<ExportResult> export_recipients(store::CampaignDoc& doc, const records::Target& target, const ExportSpec& spec) {
  const fs::path path(spec.path);
  if (!has_final_name(path)) return std::unexpected(cmd_error("Indiquez le nom du fichier d'export."));

  auto ids = TRY(store::selection_ids(doc, target));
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

  std::uint64_t written = 0;
  std::vector<std::string> extras;
  for (std::size_t start = 0; start < ids.size(); start += export_slice) {
    std::vector<std::int64_t> slice(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                    ids.begin() + static_cast<std::ptrdiff_t>(std::min(start + export_slice, ids.size())));
    auto rows = TRY(store::read_recipient_rows(doc.conn, slice));
    for (const auto& row : rows) {
      extras.clear();
      if (spec.consent) extras.push_back(row.consent ? (*row.consent ? yes_consent : no_consent) : std::string());
      if (spec.state) extras.push_back(row.state == "filtered" ? std::string() : store::state_label(row.state));
      if (spec.highlight) {
        std::string h;
        if (row.highlight) {
          auto named = spec.highlightNames.find(*row.highlight);
          h = named != spec.highlightNames.end()
                  ? named->second
                  : i18n::user_message("Couleur {h}", {{"h", std::to_string(*row.highlight)}});
        }
        extras.push_back(std::move(h));
      }
      if (spec.sent) extras.push_back(sent.contains(row.id) ? yes_sent : no_sent);

      cells.clear();
      cells.push_back(row.email);
      for (std::size_t c = 0; c < columns.size(); ++c)
        cells.push_back(c < row.values.size() ? std::string_view(row.values[c]) : std::string_view());
      for (const auto& e : extras) cells.push_back(e);
      TRY(write(cells));
      ++written;
    }
  }

  std::uint64_t replaced = 0;
  if (csv) {
    TRY(csv->flush());
    replaced = csv->replaced_chars();
  } else if (auto r = xlsx->close(); !r) {
    return std::unexpected(r.error());
  }
  if (int e = temp.sync_and_close()) return std::unexpected(export_error(e));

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
