#include "campaign/lists/campaign_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

constexpr std::string_view sqlite_header{"SQLite format 3\0", 16};

CmdError not_campaign() { return cmd_error("Ce fichier n'est pas un fichier de campagne Ruvarivedo."); }

LegacyPackageContacts& legacy_reader() {
  static LegacyPackageContacts reader;
  return reader;
}

Result<store::SourceTable> legacy_package(const std::filesystem::path& path) {
  if (!legacy_reader()) return std::unexpected(not_campaign());
  return legacy_reader()(path);
}

}  // namespace

void set_legacy_package_contacts(LegacyPackageContacts reader) { legacy_reader() = std::move(reader); }

Result<store::SourceTable> read_campaign_contacts(const std::filesystem::path& path) {
  store::SourceTable table;
  table.label = path.filename().empty() ? std::string() : source_file_label(path);

  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return legacy_package(path);
  // Only the header is needed to tell the formats apart; the database is read by SQLite itself.
  auto file = TRY(open_source_file(path));
  char head[16] = {};
  ssize_t got = ::pread(file.fd.fd(), head, sizeof head, 0);
  if (got < 0) return std::unexpected(source_read_error(path, i18n::system_error_text(errno)));
  if (got < 16 || std::string_view(head, 16) != sqlite_header) return legacy_package(path);

  // Immutable: no lock is taken and no journal or shared-memory file is made beside the user's
  // file, so reading it can change nothing on the disk. The name is the descriptor just checked.
  const std::string uri = "file:" + file.fd_path().string() + "?immutable=1";
  auto conn = store::sqlite::Connection::open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!conn) return std::unexpected(cmd_error("Ouverture impossible : {e}", {{"e", conn.error().message}}));
  auto version = TRY(store::check_campaign_file(*conn));
  // Both must be plain tables: a view or a virtual table in their place would run code of the
  // file's author.
  for (std::string_view name : {"columns", "recipients"}) {
    auto kind = conn->query_text("SELECT type FROM sqlite_schema WHERE name = ?1", name);
    if (!kind) return std::unexpected(store::source_read_error(kind.error()));
    if (!*kind || **kind != "table") return std::unexpected(not_campaign());
    auto sql = conn->query_text("SELECT sql FROM sqlite_schema WHERE name = ?1", name);
    if (!sql) return std::unexpected(store::source_read_error(sql.error()));
    if (*sql && (*sql)->find("VIRTUAL") != std::string::npos) return std::unexpected(not_campaign());
  }

  // The columns the reading names must be there: a file without one is told as modified, never
  // with SQLite's own text ("no such column: id").
  std::vector<std::pair<std::string_view, std::string_view>> named = {
      {"columns", "id"}, {"columns", "label"}, {"columns", "position"}, {"recipients", "id"}, {"recipients", "email"}};
  if (version >= 2) named.emplace_back("recipients", "tracking_consent");
  for (const auto& [table, column] : named) {
    auto has = conn->query_int64("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2", table, column);
    if (!has) return std::unexpected(store::source_read_error(has.error()));
    if (!*has || **has == 0) return std::unexpected(store::modified_file_error("missing", column));
  }
  // Every column row must have its SQL column, or the select below would name one that is not there.
  TRY(store::check_recipient_columns(*conn));

  auto cols = conn->prepare("SELECT id, label FROM columns ORDER BY position, id");
  if (!cols) return std::unexpected(store::source_read_error(cols.error()));
  std::vector<std::pair<std::int64_t, std::string>> columns;
  for (;;) {
    auto row = cols->step();
    if (!row) return std::unexpected(store::source_read_error(row.error()));
    if (!*row) break;
    // The id is read as a number whatever the file stores: it only ever enters SQL as digits.
    columns.emplace_back(cols->int64(0), cols->text(1));
  }
  std::string select = "SELECT email";
  for (const auto& [id, label] : columns) select += fmt::format(", COALESCE(c{}, '')", id);
  if (version >= 2) select += ", CASE tracking_consent WHEN 1 THEN 'oui' WHEN 0 THEN 'non' ELSE '' END";
  select += " FROM recipients ORDER BY id";

  table.headers.push_back("e-mail");
  for (const auto& [id, label] : columns) table.headers.push_back(label);
  if (version >= 2) table.headers.push_back(i18n::translate_owned("Consentement suivi"));

  auto st = conn->prepare(select);
  if (!st) return std::unexpected(store::source_read_error(st.error()));
  const int n = static_cast<int>(table.headers.size());
  try {
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(store::source_read_error(row.error()));
      if (!*row) break;
      table.rows.begin_row();
      for (int i = 0; i < n; ++i) table.rows.add_cell(st->text_view(i));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(cmd_error("Ce fichier de campagne est trop volumineux pour la mémoire de cet ordinateur."));
  }
  return table;
}

}  // namespace ruvarivedo::lists
