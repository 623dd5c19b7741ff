// The account's contact lists: GET /api/lists, /api/lists/{id} and /api/lists/{id}/contacts as the
// documented API answers them, and POST /sandbox/lists with which tests create a list.
#include <cstdlib>

#include "service.hpp"

namespace sandbox {
namespace {

// Serves an account's contact lists from two SQLite tables: one row per list, and its contacts as
// JSON text numbered by seq. The GET handlers resolve the caller through bearer, take the store
// mutex, then read through find_list, which also matches the owner. The POST control writes a list
// and its contacts in one transaction. A list whose generated count is not zero gets its contacts
// computed while answering, and its stored rows are then not read.
constexpr const char* lists_schema = R"sql(
CREATE TABLE IF NOT EXISTS lists (
  id INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL, name TEXT NOT NULL,
  base_fields TEXT NOT NULL, extra_fields TEXT NOT NULL,
  ignore_offset INTEGER NOT NULL DEFAULT 0, generated INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS list_contacts (
  list_id INTEGER NOT NULL, seq INTEGER NOT NULL, contact TEXT NOT NULL, PRIMARY KEY (list_id, seq));
)sql";

// An unknown id, a list of another account and an id that digits refuses all end here, so the
// answer does not tell them apart.
void refuse_missing(httplib::Response& res) {
  send_json(res, 404, {{"Reason", "LIST_NOT_FOUND"}, {"Message", "Liste introuvable."}});
}

struct ListRow {
  std::int64_t id = 0;
  std::string name;
  // Both are stored as JSON text and parsed without exceptions: unreadable text gives a discarded
  // value instead of throwing.
  json base, extra;
  bool ignore_offset = false;
  std::int64_t generated = 0;  // contacts made on the fly (c{i}@exemple.fr), for the big lists of tests
};

// None stands for a missing row, a list of another owner and a failed query alike. It takes no
// lock, so the caller must hold the store mutex.
std::optional<ListRow> find_list(Store& store, std::int64_t id, const std::string& owner) {
  auto st = store.conn.prepare(
      "SELECT id, name, base_fields, extra_fields, ignore_offset, generated FROM lists WHERE id = ?1 AND owner = ?2");
  if (!st) return std::nullopt;
  st->bind(1, id).bind(2, owner);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  return ListRow{st->int64(0), st->text(1), json::parse(st->text(2), nullptr, false),
                 json::parse(st->text(3), nullptr, false), st->int64(4) != 0, st->int64(5)};
}

// A generated count wins over stored rows. A failed count is answered as 0.
std::int64_t count_contacts(Store& store, const ListRow& list) {
  if (list.generated) return list.generated;
  auto n = store.conn.query_int64("SELECT COUNT(*) FROM list_contacts WHERE list_id = ?1", list.id);
  return n && *n ? **n : 0;
}

// A number of the query or the path: digits only, else none.
std::optional<std::int64_t> digits(const std::string& v) {
  // The 12-digit cap keeps the value at 999,999,999,999 or less, so strtoll cannot overflow and
  // adding an offset to a limit stays well inside 64 bits. Signs, spaces and empty text are
  // refused.
  if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoll(v.c_str(), nullptr, 10);
}

// On none the handlers return without writing anything themselves, so the refusal has to be in res
// by then.
std::optional<std::string> bearer(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto u = api_user(svc, req, res);
  if (!u) return std::nullopt;
  return u->email;
}

// The tables are added first because the handlers' statements need them. The handlers keep a
// reference to svc, which must outlive the server.
void add_list_routes(httplib::Server& http, Service& svc) {
  add_tables(svc.store, lists_schema);
  http.Get("/api/lists", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = bearer(svc, req, res);
    if (!owner) return;
    std::lock_guard lock(svc.store.mutex);
    // The ids are collected first, so this statement is out of scope before find_list and
    // count_contacts run their own on the same connection.
    std::vector<std::int64_t> ids;
    if (auto st = svc.store.conn.prepare("SELECT id FROM lists WHERE owner = ?1 ORDER BY id")) {
      st->bind(1, *owner);
      for (auto row = st->step(); row && *row; row = st->step()) ids.push_back(st->int64(0));
    }
    // Starting from an explicit array makes an account without lists answer [] rather than null.
    json out = json::array();
    for (auto id : ids)
      if (auto list = find_list(svc.store, id, *owner))
        out.push_back({{"ListId", id}, {"ListName", list->name}, {"NbContacts", count_contacts(svc.store, *list)}});
    send_json(res, 200, out);
  });
  http.Get(R"(/api/lists/(\d+))", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = bearer(svc, req, res);
    if (!owner) return;
    // The route accepts a run of digits of any length; one longer than 12 becomes none here and is
    // answered as a missing list.
    auto id = digits(req.matches[1]);
    std::lock_guard lock(svc.store.mutex);
    auto list = id ? find_list(svc.store, *id, *owner) : std::nullopt;
    if (!list) return refuse_missing(res);
    json out = {{"ListId", list->id}, {"ListName", list->name}, {"NbContacts", count_contacts(svc.store, *list)}};
    // The fields are described only when asked for.
    if (req.get_param_value("withTypes") == "true") out["BaseFields"] = list->base, out["ExtraFields"] = list->extra;
    send_json(res, 200, out);
  });
  http.Get(R"(/api/lists/(\d+)/contacts)", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto owner = bearer(svc, req, res);
    if (!owner) return;
    auto id = digits(req.matches[1]);
    auto limit = digits(req.get_param_value("limit"));
    auto offset = digits(req.get_param_value("offset"));
    // Both parameters are required, and they are checked before the list is looked up: a bad page
    // of an unknown list is a 400, not a 404.
    if (!limit || !offset || *limit < 1 || *limit > 5000)
      return send_json(res, 400, {{"Reason", "INVALID_PARAMETERS"}, {"Message", "Paramètres limit et offset requis."}});
    std::lock_guard lock(svc.store.mutex);
    auto list = id ? find_list(svc.store, *id, *owner) : std::nullopt;
    if (!list) return refuse_missing(res);
    // With ignore_offset each request gets the first page again, whatever offset it sends.
    const std::int64_t from = list->ignore_offset ? 0 : *offset;
    json page = json::array();
    if (list->generated) {
      // With 1200 generated contacts, limit 500 and offset 1000, i runs from 1000 to 1199 and the
      // page holds 200. An offset of 1200 or more gives an empty page.
      for (std::int64_t i = from; i < std::min(list->generated, from + *limit); ++i)
        page.push_back({{"email", "c" + std::to_string(i) + "@exemple.fr"}});
    } else if (auto st = svc.store.conn.prepare(
                   "SELECT contact FROM list_contacts WHERE list_id = ?1 ORDER BY seq LIMIT ?2 OFFSET ?3")) {
      st->bind(1, list->id).bind(2, *limit).bind(3, from);
      for (auto row = st->step(); row && *row; row = st->step()) page.push_back(json::parse(st->text(0), nullptr, false));
    }
    send_json(res, 200, page);
  });
  // Test control: {owner, name, baseFields, extraFields, contacts, generated, ignoreOffset}.
  http.Post("/sandbox/lists", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    // A body that is not JSON parses to a discarded value, which is no object, so it takes this
    // 400 too.
    if (!j.is_object() || !j.contains("owner") || !j["owner"].is_string() || !j.contains("name") ||
        !j["name"].is_string())
      return send_json(res, 400, {{"error", "expected {owner, name, baseFields, extraFields, contacts}"}});
    std::lock_guard lock(svc.store.mutex);
    auto& conn = svc.store.conn;
    // The failure returns below leave before commit, so a list is not committed with only part of
    // its contacts.
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) return send_json(res, 500, {{"error", tx.error().message}});
    const std::string owner = j["owner"], name = j["name"];
    if (!conn.run("INSERT INTO lists (owner, name, base_fields, extra_fields, ignore_offset, generated) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                  owner, name, j.value("baseFields", json::array()).dump(), j.value("extraFields", json::array()).dump(),
                  std::int64_t(j.value("ignoreOffset", false) ? 1 : 0), j.value("generated", std::int64_t(0))))
      return send_json(res, 500, {{"error", "insert"}});
    // Read before the contacts go in: list_contacts has rowids of its own, and its inserts would
    // replace this value.
    const std::int64_t id = conn.last_insert_rowid();
    // seq counts from 0 in the order of the array, and the contacts route sorts by it. Each
    // contact is stored as the JSON it came as, with no check of its shape.
    std::int64_t seq = 0;
    for (const auto& c : j.value("contacts", json::array()))
      if (!conn.run("INSERT INTO list_contacts (list_id, seq, contact) VALUES (?1, ?2, ?3)", id, seq++, c.dump()))
        return send_json(res, 500, {{"error", "insert"}});
    if (!tx->commit()) return send_json(res, 500, {{"error", "commit"}});
    send_json(res, 200, {{"ListId", id}});
  });
}

const RouteFamily list_routes{"lists", add_list_routes};

}  // namespace
}  // namespace sandbox
