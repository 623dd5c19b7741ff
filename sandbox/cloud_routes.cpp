// The account's Cloud space as the documented API serves it: folders, campaign files and the
// public files of messages, kept in the sandbox's state file. Refusals are HTTP 400 with the
// server's English texts, which the application searches for.
#include <chrono>
#include <thread>

#include <date/tz.h>
#include <fmt/format.h>

#include "account/crypto.hpp"
#include "service.hpp"

namespace sandbox {
namespace {

// Keeps each account's folders, campaign files and public files in SQLite tables and answers the
// HTTP requests that list, change and transfer them. A handler under /api/cloud first turns the
// request into an owner, then parses paths and names, and then takes the store mutex. It makes its
// existence checks and its write under that one lock, so no other holder of the mutex can change
// the rows in between. The small query helpers take no lock themselves and rely on the caller
// holding it. Two settings, the space limit and the download pace, live in a table without an
// owner and so apply to every account.
constexpr const char* cloud_schema = R"sql(
CREATE TABLE IF NOT EXISTS cloud_folders (owner TEXT NOT NULL, path TEXT NOT NULL, PRIMARY KEY (owner, path));
CREATE TABLE IF NOT EXISTS cloud_files (
  owner TEXT NOT NULL, folder TEXT NOT NULL, name TEXT NOT NULL, bytes BLOB NOT NULL, modified INTEGER NOT NULL,
  PRIMARY KEY (owner, folder, name));
CREATE TABLE IF NOT EXISTS cloud_public (
  token TEXT PRIMARY KEY, owner TEXT NOT NULL, name TEXT NOT NULL, bytes BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS cloud_settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

// The limit used while cloud_settings holds no space_max row, in bytes: 1024 * 1048576 =
// 1073741824, which the space route reports as 1024.0.
constexpr std::int64_t space_max = 1024ll * 1048576;

// Answers 400 even for a missing file, where a 404 might be expected. It returns void so that a
// handler can refuse and leave in a single return statement.
void cloud_refuse(httplib::Response& res, const std::string& reason, const std::string& message) {
  send_json(res, 400, {{"Reason", reason}, {"Message", message}});
}

// "/" or "/a/b" as the server keeps them; anything else (empty pieces, "." and "..", a trailing
// "/", a backslash) is not a path of the space.
std::optional<std::string> clean_path(const std::string& p) {
  // The root is the one path that may end in a slash, so it has to be let through before the check
  // below.
  if (p == "/") return p;
  // An absent query parameter arrives here as an empty string, so a request without a path ends as
  // INVALID_PATH.
  if (p.empty() || p[0] != '/' || p.back() == '/' || p.find('\\') != std::string::npos) return std::nullopt;
  std::size_t start = 1;
  // Walks the pieces between slashes. For "/a/b" start is 1 and gives "a", then 3 and gives "b",
  // then 5, which is past the size of 4 and ends the loop. In "/a//b" the second piece is empty
  // and the path is refused.
  while (start <= p.size()) {
    auto end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    auto piece = p.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
    start = end + 1;
  }
  return p;
}

// Checks a single path piece, for files and folders alike. Refusing slashes matters most: a name
// holding one would make child() point into another folder. The limit of 255 counts bytes, so a
// name with accented letters in UTF-8 reaches it with fewer characters.
bool good_name(const std::string& n) {
  if (n.empty() || n == "." || n == ".." || n.size() > 255) return false;
  // The unsigned type matters: with a signed char the bytes of UTF-8 letters from 0x80 up would be
  // negative, fall below 0x20 and be refused as control characters.
  for (unsigned char c : n)
    if (c < 0x20 || c == '/' || c == '\\') return false;
  return true;
}

// Joins a folder and a name into a full path. The root needs its own case, since "/" + "/" + "a"
// would give "//a", which matches no stored row. The name isn't checked here, so callers run
// good_name on it.
std::string child(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The root has no row in cloud_folders, so it is answered without a query and exists for every
// owner. A failed query reads as "not there".
bool folder_exists(Store& s, const std::string& owner, const std::string& path) {
  if (path == "/") return true;
  auto n = s.conn.query_int64("SELECT COUNT(*) FROM cloud_folders WHERE owner = ?1 AND path = ?2", owner, path);
  return n && *n && **n > 0;
}

// Files are keyed by folder and name apart, unlike folders, which are stored under their full
// path. A failed query counts as no file.
bool file_exists(Store& s, const std::string& owner, const std::string& folder, const std::string& name) {
  auto n = s.conn.query_int64("SELECT COUNT(*) FROM cloud_files WHERE owner = ?1 AND folder = ?2 AND name = ?3", owner,
                              folder, name);
  return n && *n && **n > 0;
}

// The stamp as the service writes it: fourteen digits of the time in Paris.
std::string paris_digits(std::int64_t unix_s) {
  using namespace std::chrono;
  // Shifts the UTC seconds by the zone's offset at that moment, summer time included. For
  // 1700000000, which is 22:13:20 UTC on 14 November 2023, Paris is one hour ahead and the result
  // is "20231114231320".
  const auto local = date::locate_zone("Europe/Paris")->to_local(sys_seconds(seconds(unix_s)));
  // Cuts the local time to midnight; what is left after subtracting it is the time of day.
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<seconds> t{local - day};
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                     t.hours().count(), t.minutes().count(), t.seconds().count());
}

// The "path" member is the containing folder, not the file's full path. Listings and upload
// replies share this shape, so a change here reaches both.
json file_entry(const std::string& folder, const std::string& name, std::int64_t size, std::int64_t modified) {
  return {{"name", name}, {"type", "file"}, {"path", folder}, {"size", size}, {"modify", paris_digits(modified)}};
}

// Adds up the stored sizes for one owner. The table name is pasted into the statement because SQL
// can't bind an identifier, so pass only fixed names from the code, never request text. COALESCE
// turns the NULL that SUM gives for no rows into 0.
std::int64_t used_bytes(Store& s, const std::string& owner, const char* table) {
  auto n = s.conn.query_int64(fmt::format("SELECT COALESCE(SUM(LENGTH(bytes)), 0) FROM {} WHERE owner = ?1", table), owner);
  return n && *n ? **n : 0;
}

// A missing row means "use the default", which is why the /sandbox/cloud route deletes a row to
// reset a setting instead of storing the default value.
std::int64_t cloud_setting(Store& s, const char* key, std::int64_t fallback) {
  auto n = s.conn.query_int64("SELECT value FROM cloud_settings WHERE key = ?1", key);
  return n && *n ? **n : fallback;
}

// A multipart part's text, or none.
std::optional<std::string> cloud_part(const httplib::Request& req, const char* name) {
  // Keeps an absent part apart from an empty one: a file part with no bytes gives an empty string
  // and is accepted as an empty file, while a missing part gives none and is refused by the upload
  // routes.
  if (!req.has_file(name)) return std::nullopt;
  return req.get_file_value(name).content;
}

// The account's email is the owner key in the tables. When there is no user, the handlers return
// at once and leave res just as api_user left it.
std::optional<std::string> cloud_owner(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto u = api_user(svc, req, res);
  if (!u) return std::nullopt;
  return u->email;
}

// Creates the tables before any route that queries them is registered. The handlers hold svc by
// reference, so it has to outlive the server's last request.
void add_cloud_routes(httplib::Server& http, Service& svc) {
  add_tables(svc.store, cloud_schema);
  http.Get("/api/cloud/campaigns", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto path = clean_path(req.get_param_value("path"));
    std::lock_guard lock(svc.store.mutex);
    if (!path || !folder_exists(svc.store, *owner, *path)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    json out = json::array();
    // Reads every folder of the owner and keeps the direct children of the requested one, since a
    // row holds only the full path. For "/a/b" the last slash is at 2, so the parent is "/a" and
    // the name "b"; for "/a" it is at 0 and the parent is the root. Folders come before files in
    // the reply.
    if (auto st = svc.store.conn.prepare("SELECT path FROM cloud_folders WHERE owner = ?1 ORDER BY path")) {
      st->bind(1, *owner);
      for (auto row = st->step(); row && *row; row = st->step()) {
        std::string p = st->text(0);
        auto slash = p.rfind('/');
        std::string parent = slash == 0 ? "/" : p.substr(0, slash);
        if (parent == *path) out.push_back({{"name", p.substr(slash + 1)}, {"type", "dir"}, {"path", *path}});
      }
    }
    if (auto st = svc.store.conn.prepare(
            "SELECT name, LENGTH(bytes), modified FROM cloud_files WHERE owner = ?1 AND folder = ?2 ORDER BY name")) {
      st->bind(1, *owner).bind(2, *path);
      for (auto row = st->step(); row && *row; row = st->step())
        out.push_back(file_entry(*path, st->text(0), st->int64(1), st->int64(2)));
    }
    send_json(res, 200, out);
  });
  http.Get("/api/cloud/campaignsfolders", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    std::lock_guard lock(svc.store.mutex);
    json out = json::array();
    // Gives the whole tree as one flat list, without the root, which has no row. Ordering by path
    // puts a parent before its children, as "/a" sorts before "/a/b".
    if (auto st = svc.store.conn.prepare("SELECT path FROM cloud_folders WHERE owner = ?1 ORDER BY path")) {
      st->bind(1, *owner);
      for (auto row = st->step(); row && *row; row = st->step()) {
        std::string p = st->text(0);
        auto slash = p.rfind('/');
        out.push_back({{"name", p.substr(slash + 1)}, {"path", slash == 0 ? "/" : p.substr(0, slash)}});
      }
    }
    send_json(res, 200, out);
  });
  http.Get("/api/cloud/space", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    std::lock_guard lock(svc.store.mutex);
    // In megabytes, as the service gives them.
    auto mb = [](std::int64_t bytes) { return double(bytes) / 1048576.0; };
    send_json(res, 200,
              {{"max", mb(cloud_setting(svc.store, "space_max", space_max))},
               {"used_for_campaigns", mb(used_bytes(svc.store, *owner, "cloud_files"))},
               {"used_for_files", mb(used_bytes(svc.store, *owner, "cloud_public"))}});
  });
  http.Post("/api/cloud/campaignsfolders", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto path = clean_path(req.get_param_value("path"));
    const std::string name = req.get_param_value("foldername");
    if (!good_name(name)) return cloud_refuse(res, "INVALID_NAME", "Invalid file name");
    std::lock_guard lock(svc.store.mutex);
    if (!path || !folder_exists(svc.store, *owner, *path)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    // Files and folders share the names within a folder here: a campaign file called "x" also
    // blocks a new folder "x".
    if (folder_exists(svc.store, *owner, child(*path, name)) || file_exists(svc.store, *owner, *path, name))
      return cloud_refuse(res, "EXISTS", "Folder already exists");
    written(svc.store.conn.run("INSERT INTO cloud_folders (owner, path) VALUES (?1, ?2)", *owner, child(*path, name)));
    send_json(res, 200, {{"name", name}, {"path", *path}});
  });
  http.Post("/api/cloud/campaignsfolders/rename", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto path = clean_path(req.get_param_value("path"));
    const std::string name = req.get_param_value("foldername"), new_name = req.get_param_value("newname");
    if (!good_name(new_name)) return cloud_refuse(res, "INVALID_NAME", "Invalid file name");
    std::lock_guard lock(svc.store.mutex);
    if (!path || !folder_exists(svc.store, *owner, *path)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    const std::string from = child(*path, name), to = child(*path, new_name);
    // The old name is checked as well as looked up. An empty name in the root would make child()
    // return "/", which folder_exists accepts, and the rename would then act on the root itself.
    if (!good_name(name) || !folder_exists(svc.store, *owner, from)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    // Renaming a folder to its present name also ends here, as the target is then the folder
    // itself.
    if (folder_exists(svc.store, *owner, to)) return cloud_refuse(res, "EXISTS", "Folder already exists");
    auto& c = svc.store.conn;
    // A rename touches two tables. One transaction keeps them together, so that no file is left
    // under a folder path that has no row any more.
    auto tx = sqlite::Transaction::begin(c);
    if (!tx) return send_json(res, 500, {{"error", "transaction"}});
    // The folder and everything below it.
    const std::string below = from + "/";
    written(c.run("UPDATE cloud_folders SET path = ?3 || substr(path, ?4) WHERE owner = ?1 AND (path = ?2 OR "
                "substr(path, 1, length(?5)) = ?5)",
                *owner, from, to, std::int64_t(from.size() + 1), below));
    written(c.run("UPDATE cloud_files SET folder = ?3 || substr(folder, ?4) WHERE owner = ?1 AND (folder = ?2 OR "
                "substr(folder, 1, length(?5)) = ?5)",
                *owner, from, to, std::int64_t(from.size() + 1), below));
    written(tx->commit());
    send_json(res, 200, {{"name", new_name}, {"path", *path}});
  });
  http.Delete("/api/cloud/campaignsfolders", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto path = clean_path(req.get_param_value("path"));
    const std::string name = req.get_param_value("foldername");
    std::lock_guard lock(svc.store.mutex);
    // As in the rename, good_name must pass before the lookup: an empty name in the root would
    // otherwise resolve to "/" and count as an existing folder.
    if (!path || !good_name(name) || !folder_exists(svc.store, *owner, child(*path, name)))
      return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    const std::string gone = child(*path, name);
    // Counts the files directly in the folder and the folders at any depth below it. Files deeper
    // down need no count of their own, because their folder is already counted.
    auto inside = svc.store.conn.query_int64(
        "SELECT (SELECT COUNT(*) FROM cloud_files WHERE owner = ?1 AND folder = ?2) + "
        "(SELECT COUNT(*) FROM cloud_folders WHERE owner = ?1 AND substr(path, 1, length(?3)) = ?3)",
        *owner, gone, gone + "/");
    if (inside && *inside && **inside > 0) return cloud_refuse(res, "NOT_EMPTY", "Folder is not empty");
    written(svc.store.conn.run("DELETE FROM cloud_folders WHERE owner = ?1 AND path = ?2", *owner, gone));
    send_json(res, 200, json::object());
  });
  http.Post("/api/cloud/campaign/rename", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto path = clean_path(req.get_param_value("path"));
    const std::string name = req.get_param_value("filename"), new_name = req.get_param_value("newname");
    if (!good_name(new_name)) return cloud_refuse(res, "INVALID_NAME", "Invalid campaign file name");
    std::lock_guard lock(svc.store.mutex);
    if (!path || !folder_exists(svc.store, *owner, *path)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    if (!file_exists(svc.store, *owner, *path, name)) return cloud_refuse(res, "NOT_FOUND", "File doesn't exist");
    // Giving a file the name it already has is refused too, since the lookup finds the file
    // itself.
    if (file_exists(svc.store, *owner, *path, new_name)) return cloud_refuse(res, "EXISTS", "File already exists");
    written(svc.store.conn.run("UPDATE cloud_files SET name = ?4 WHERE owner = ?1 AND folder = ?2 AND name = ?3", *owner,
                             *path, name, new_name));
    send_json(res, 200, json::object());
  });
  http.Post("/api/cloud/campaign/move", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto path = clean_path(req.get_param_value("path"));
    auto target = clean_path(req.get_param_value("target"));
    const std::string name = req.get_param_value("filename");
    std::lock_guard lock(svc.store.mutex);
    if (!path || !target || !folder_exists(svc.store, *owner, *path) || !folder_exists(svc.store, *owner, *target))
      return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    if (!file_exists(svc.store, *owner, *path, name)) return cloud_refuse(res, "NOT_FOUND", "File doesn't exist");
    // Must come before the EXISTS check: in its own folder the file would clash with itself.
    // Moving to the same place is a success that changes nothing, but only once the file is known
    // to exist.
    if (*target == *path) return send_json(res, 200, json::object());
    if (file_exists(svc.store, *owner, *target, name)) return cloud_refuse(res, "EXISTS", "File already exists");
    written(svc.store.conn.run("UPDATE cloud_files SET folder = ?4 WHERE owner = ?1 AND folder = ?2 AND name = ?3",
                             *owner, *path, name, *target));
    send_json(res, 200, json::object());
  });
  http.Delete("/api/cloud/campaign", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto path = clean_path(req.get_param_value("path"));
    const std::string name = req.get_param_value("filename");
    std::lock_guard lock(svc.store.mutex);
    if (!path || !folder_exists(svc.store, *owner, *path)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    if (!file_exists(svc.store, *owner, *path, name)) return cloud_refuse(res, "NOT_FOUND", "File doesn't exist");
    written(svc.store.conn.run("DELETE FROM cloud_files WHERE owner = ?1 AND folder = ?2 AND name = ?3", *owner, *path,
                             name));
    send_json(res, 200, json::object());
  });
  http.Get("/api/cloud/campaign", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto path = clean_path(req.get_param_value("path"));
    const std::string name = req.get_param_value("filename");
    std::string bytes;
    std::int64_t pace = 0;
    {
      std::lock_guard lock(svc.store.mutex);
      if (!path || !folder_exists(svc.store, *owner, *path)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
      auto st = svc.store.conn.prepare("SELECT bytes FROM cloud_files WHERE owner = ?1 AND folder = ?2 AND name = ?3");
      if (!st) return send_json(res, 500, {{"error", "query"}});
      st->bind(1, *owner).bind(2, *path).bind(3, name);
      auto row = st->step();
      if (!row || !*row) return cloud_refuse(res, "NOT_FOUND", "File doesn't exist");
      bytes = st->text(0);
      pace = cloud_setting(svc.store, "download_chunks_per_second", 0);
    }
    if (pace <= 0) return res.set_content(bytes, "application/octet-stream");
    // Paced for the tests that watch a transfer's progress: sixteen chunks at the given rate.
    auto shared = std::make_shared<std::string>(std::move(bytes));
    // Rounding up keeps the count at sixteen or fewer: 1600 bytes give chunks of 101, fifteen full
    // ones and a last one of 85. Small files take fewer, as 16 bytes give chunks of 2 and so eight
    // of them.
    const std::size_t chunk = std::max<std::size_t>(1, shared->size() / 16 + 1);
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [shared, chunk, pace](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Waits before each chunk: at a pace of 4 that is 250 ms, so
                               // sixteen chunks take about four seconds. The division is whole, so
                               // a pace above 1000 gives no wait.
                               std::this_thread::sleep_for(std::chrono::milliseconds(1000 / pace));
                               // length is what remains to be sent, so the last chunk is cut to
                               // fit.
                               sink.write(shared->data() + offset, std::min(chunk, length));
                               return true;
                             });
  });
  http.Post("/api/cloud/campaign", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto file = cloud_part(req, "file");
    auto path = clean_path(cloud_part(req, "path").value_or(""));
    // An explicit filename part wins, even when it is empty; only without one is the name of the
    // uploaded file used.
    const std::string name = cloud_part(req, "filename").value_or(req.has_file("file") ? req.get_file_value("file").filename : "");
    // Only the exact text "true" allows replacing; "1" or "TRUE" counts as no.
    const bool overwrite = cloud_part(req, "overwrite").value_or("false") == "true";
    if (!file) return cloud_refuse(res, "INVALID_FILE", "Invalid post file");
    // The suffix is 11 characters long, so the size check asks for at least one character before
    // it: ".ruvarivedo" alone is refused, "a.ruvarivedo" passes.
    if (!good_name(name) || !(name.size() > 11 && name.ends_with(".ruvarivedo")))
      return cloud_refuse(res, "INVALID_NAME", "Invalid campaign file name");
    std::lock_guard lock(svc.store.mutex);
    if (!path || !folder_exists(svc.store, *owner, *path)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    const bool exists = file_exists(svc.store, *owner, *path, name);
    if (exists && !overwrite) return cloud_refuse(res, "EXISTS", "File already exists");
    std::int64_t replaced = 0, previous_stamp = 0;
    if (exists) {
      // The first value_or covers a failed query, the second a query without a value; both end as
      // 0.
      replaced = svc.store.conn
                     .query_int64("SELECT LENGTH(bytes) FROM cloud_files WHERE owner = ?1 AND folder = ?2 AND name = ?3",
                                  *owner, *path, name)
                     .value_or(std::optional<std::int64_t>())
                     .value_or(0);
      previous_stamp = svc.store.conn
                           .query_int64("SELECT modified FROM cloud_files WHERE owner = ?1 AND folder = ?2 AND name = ?3",
                                        *owner, *path, name)
                           .value_or(std::optional<std::int64_t>())
                           .value_or(0);
    }
    const std::int64_t max = cloud_setting(svc.store, "space_max", space_max);
    // The old version's size is taken off, since its row is about to be replaced. With 1000 bytes
    // used, replacing a 300-byte file by one of 400 is checked as 1100. Public files count towards
    // the same limit, and filling it exactly is allowed.
    if (used_bytes(svc.store, *owner, "cloud_files") + used_bytes(svc.store, *owner, "cloud_public") - replaced +
            std::int64_t(file->size()) >
        max)
      return cloud_refuse(res, "NO_SPACE", "Not enough empty space");
    // Every version gets a stamp of its own, even two saves within one second.
    const std::int64_t stamp = std::max<std::int64_t>(std::int64_t(now_s()), previous_stamp + 1);
    // The cast stores the content as a BLOB, whose LENGTH counts bytes. On text SQLite would count
    // characters up to the first NUL, and the space sums built on it would be wrong.
    auto blob = svc.store.conn.run(
        "INSERT OR REPLACE INTO cloud_files (owner, folder, name, bytes, modified) VALUES (?1, ?2, ?3, CAST(?4 AS BLOB), ?5)",
        *owner, *path, name, *file, stamp);
    if (!blob) return send_json(res, 500, {{"error", blob.error().message}});
    send_json(res, 200, file_entry(*path, name, std::int64_t(file->size()), stamp));
  });
  http.Post("/api/cloud/file", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    if (!req.has_file("file")) return cloud_refuse(res, "INVALID_FILE", "Invalid post file");
    const auto& file = req.get_file_value("file");
    if (!good_name(file.filename)) return cloud_refuse(res, "INVALID_NAME", "Invalid file name");
    std::lock_guard lock(svc.store.mutex);
    // One public address per name: overwriting keeps the link.
    auto known = svc.store.conn.query_text("SELECT token FROM cloud_public WHERE owner = ?1 AND name = ?2", *owner,
                                           file.filename);
    // The token is the table's primary key, so reusing it makes the INSERT OR REPLACE below
    // overwrite the old row. A fresh token would add a second row for the same name and leave the
    // old link serving the old bytes.
    std::string token = known && *known ? **known : ruvarivedo::account::random_urlsafe(12);
    written(svc.store.conn.run("INSERT OR REPLACE INTO cloud_public (token, owner, name, bytes) VALUES (?1, ?2, ?3, CAST(?4 AS BLOB))",
                             token, *owner, file.filename, file.content));
    send_json(res, 200, {{"name", file.filename}, {"http", svc.settings.issuer + "/files/" + token + "/" + file.filename}});
  });
  // Needs no account, as these are the links handed out by the upload route. Only the token
  // selects the row; the name after it must be there for the pattern to match but is not compared.
  // Tokens have to stay within this character class, or their links would match no route.
  http.Get(R"(/files/([A-Za-z0-9_-]+)/[^/]+)", [&svc](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(svc.store.mutex);
    auto bytes = svc.store.conn.query_text("SELECT bytes FROM cloud_public WHERE token = ?1", std::string(req.matches[1]));
    if (!bytes || !*bytes) return send_json(res, 404, {{"error", "not found"}});
    res.set_content(**bytes, "application/octet-stream");
  });
  // Test control: {downloadChunksPerSecond, spaceMax}; 0 or absent puts the default back.
  // Places a campaign of the previous version in the caller's Cloud, as the earlier product saved
  // them there: the service itself takes only current campaigns.
  http.Post("/sandbox/cloud/legacy", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = cloud_owner(svc, req, res);
    if (!owner) return;
    auto file = cloud_part(req, "file");
    auto path = clean_path(cloud_part(req, "path").value_or(""));
    const std::string name = cloud_part(req, "filename").value_or("");
    if (!file) return cloud_refuse(res, "INVALID_FILE", "Invalid post file");
    // Takes just the suffix that the normal upload route turns away, which makes this the way to
    // get such a file into the space.
    if (!good_name(name) || !name.ends_with(".emailing")) return cloud_refuse(res, "INVALID_NAME", "Invalid file name");
    std::lock_guard lock(svc.store.mutex);
    if (!path || !folder_exists(svc.store, *owner, *path)) return cloud_refuse(res, "INVALID_PATH", "Invalid path");
    // Replaces a file of the same name without asking for an overwrite part, and does no space
    // check, though the bytes count in used_bytes afterwards.
    auto blob = svc.store.conn.run(
        "INSERT OR REPLACE INTO cloud_files (owner, folder, name, bytes, modified) VALUES (?1, ?2, ?3, CAST(?4 AS BLOB), ?5)",
        *owner, *path, name, *file, std::int64_t(now_s()));
    if (!blob) return send_json(res, 500, {{"error", blob.error().message}});
    send_json(res, 200, file_entry(*path, name, std::int64_t(file->size()), std::int64_t(now_s())));
  });
  http.Post("/sandbox/cloud", [&svc](const httplib::Request& req, httplib::Response& res) {
    // With exceptions switched off, a body that isn't JSON gives a discarded value, which is not
    // an object and so gets the same 400 as an array or a number.
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) return send_json(res, 400, {{"error", "expected {downloadChunksPerSecond, spaceMax}"}});
    std::lock_guard lock(svc.store.mutex);
    for (auto [member, key] : {std::pair{"downloadChunksPerSecond", "download_chunks_per_second"}, {"spaceMax", "space_max"}}) {
      // A member that is absent leaves its setting as it stands, so the pace can be changed
      // without touching the space limit.
      if (!j.contains(member)) continue;
      // Zero, a negative number, a fraction or a string all lead to the delete below, after which
      // cloud_setting returns its fallback: no pacing, or the built-in space limit.
      const std::int64_t v = j[member].is_number_integer() ? j[member].get<std::int64_t>() : 0;
      if (v > 0)
        written(svc.store.conn.run("INSERT OR REPLACE INTO cloud_settings (key, value) VALUES (?1, ?2)", key, v));
      else
        written(svc.store.conn.run("DELETE FROM cloud_settings WHERE key = ?1", key));
    }
    res.status = 204;
  });
}

// The unnamed namespace hides both this object and add_cloud_routes from other source files, so
// constructing it is what passes the function on under the name "cloud".
const RouteFamily cloud_routes{"cloud", add_cloud_routes};

}  // namespace
}  // namespace sandbox
