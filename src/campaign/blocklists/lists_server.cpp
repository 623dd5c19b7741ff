/*
 * Brings an account's SQLite copy of its lists in line with the server, sends additions and
 * removals, and asks the server which addresses are unroutable. A synchronisation claims the
 * database path, reads the listing of unsubscribe lists, then loads each of them, the bounces and
 * the complaints. Pages are gathered in memory and written in one transaction, so a failed
 * download leaves the earlier entries in place. A list's failure is kept as text in its `sync` row
 * and the next list goes on, while errors that is_auth_retry recognises go straight to the caller.
 * Edits reach the server first and end with a synchronisation.
 */
#include "campaign/blocklists/lists_server.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "account/api_response.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/blocklists/cache_db.hpp"
#include "campaign/blocklists/lists_cache.hpp"
#include "campaign/blocklists/lists_progress.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "i18n/display_zone.hpp"
#include "i18n/text.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::blocklists {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using sqlite::Connection;

std::int64_t now_s() { return std::int64_t(std::time(nullptr)); }

// ---------------------------------------------------------------- one synchronisation per file

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
// Shared by all threads: read or change it only while holding registry_mutex().
std::set<fs::path>& registry() {
  static std::set<fs::path> s;
  return s;
}

// Claims a database path for as long as the object lives. A second claim on the same path does not
// wait: it is simply not held, and the caller must ask held(). The claim is known to this process
// only.
class Registered {
 public:
  explicit Registered(const fs::path& db) {
    std::error_code ec;
    // Makes "lists/../lists/a.db" and "lists/a.db" the same claim; symbolic links are not
    // resolved.
    path_ = fs::absolute(db, ec).lexically_normal();
    std::lock_guard lock(registry_mutex());
    held_ = registry().insert(path_).second;
  }
  ~Registered() {
    // A refused claim must leave the set alone, or it would release the path under the
    // synchronisation still running.
    if (!held_) return;
    std::lock_guard lock(registry_mutex());
    registry().erase(path_);
  }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;
  bool held() const { return held_; }

 private:
  fs::path path_;
  bool held_ = false;
};

// ---------------------------------------------------------------- answers

// A marker or a stamp: a string, or a number as its decimal text.
std::optional<std::string> text_or_number(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

// Accepts decimal text only as a whole: "12a" gives none because parsing stops before the end.
// Twenty characters are enough for the longest value, the minimum with its sign. The leading "+"
// is stepped over because from_chars does not take one.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data() + (s.front() == '+' ? 1 : 0), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> json_i64(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  // A larger unsigned number would turn negative in the conversion below.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
  return it->get<std::int64_t>();
}

std::optional<std::string> trimmed_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  std::string t(base::trim_unicode_space(it->get_ref<const std::string&>()));
  if (t.empty()) return std::nullopt;
  return t;
}

// Tries RFC 3339 first, as that text carries its own offset, then reads the text as Paris time:
// "2024-07-01 12:00:00" is 10:00 UTC. A date that fits neither gives none, and the entry is kept
// without it.
std::optional<std::string> added_at_of(const json& item) {
  auto text = trimmed_string(item, "DateAdded");
  if (!text) return std::nullopt;
  auto t = parse_rfc3339_seconds(*text);
  if (!t) t = paris_wall_clock_seconds(*text);
  if (!t) return std::nullopt;
  return utc_text(std::time_t(*t));
}

// One downloaded row, held in memory until every page has arrived.
struct Entry {
  std::int64_t id = 0;
  std::string email;
  std::optional<std::string> added_at, origin, reason;
};

// On a row that exists only `error` changes: the marker, last id and times stay, so the next
// synchronisation can carry on from them. A new row gets no synchronisation time.
Result<void> record_failure(Connection& conn, const std::string& kind, const std::string& message) {
  return cache(conn.run("INSERT INTO sync (kind, error, synced_at) VALUES (?1, ?2, NULL) ON CONFLICT(kind) DO UPDATE "
                        "SET error = excluded.error",
                        kind, message));
}

// Commits when `work` succeeds; when it or the commit fails, rolls back and returns that first
// error. `work` must return its failures rather than leave by another way, since the rollback
// comes after it.
template <class Work>
Result<void> in_transaction(Connection& conn, Work&& work) {
  auto begun = conn.exec("BEGIN DEFERRED");
  if (!begun) return std::unexpected(lists_db_error(begun.error().message));
  auto done = work();
  if (done) {
    auto committed = conn.exec("COMMIT");
    if (committed) return {};
    done = std::unexpected(lists_db_error(committed.error().message));
  }
  // SQLite ends the transaction by itself on some errors, and a ROLLBACK would then fail.
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
  return done;
}

// ---------------------------------------------------------------- complaints

std::string complaint_info(const json& item) {
  // A key the item lacks is written as null, so the text holds the same five keys for each
  // complaint.
  auto value = [&](const char* key) { return nlohmann::ordered_json(item.contains(key) ? item[key] : json(nullptr)); };
  // Keys in this order, whatever the JSON library's own order.
  return nlohmann::ordered_json{{"complaintDate", value("ComplaintDate")},
                                {"fromMail", value("FromMail")},
                                {"operator", value("ComplaintOperator")},
                                {"sendingId", value("SendingId")},
                                {"subject", value("Subject")}}
      .dump();
}

// Replaces the whole list, since a complaint is stored without a server id to continue from.
// Delete, inserts and state share one transaction, so a failure brings the earlier complaints
// back.
Result<void> store_complaints(Connection& conn, const json& answer) {
  return in_transaction(conn, [&]() -> Result<void> {
    TRY(cache(conn.run("DELETE FROM entries WHERE kind = 'complaint'")));
    auto st = TRY(cache(conn.prepare("INSERT INTO entries (kind, id, email, email_key, info) VALUES ('complaint', ?1, ?2, "
                                     "?3, ?4)")));
    std::int64_t n = 0;
    if (answer.is_array())
      for (const auto& item : answer) {
        // The position in the answer serves as id. It advances before the checks, so a skipped
        // second item leaves ids 1 and 3.
        ++n;
        if (!item.is_object() || !item.contains("Email") || !item["Email"].is_string()) continue;
        const std::string email = item["Email"].get<std::string>();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        st.reset();
        st.bind(1, n).bind(2, email).bind(3, store::email_key(email)).bind(4, complaint_info(item));
        TRY(cache(st.run()));
      }
    const auto now = now_s();
    TRY(cache(conn.run("INSERT INTO sync (kind, synced_at, full_at, error) VALUES ('complaint', ?1, ?2, NULL)\n  ON "
                       "CONFLICT(kind) DO UPDATE SET synced_at = excluded.synced_at, full_at = excluded.full_at, error = NULL",
                       utc_text(std::time_t(now)), now)));
    return {};
  });
}

const char* kind_path(Kind kind) {
  switch (kind) {
    case Kind::unsub: return "/blacklists";
    case Kind::bounce: return "/bounces";
    case Kind::complaint: return "/complaints";
    case Kind::unroutable: return "/redlists/check";
  }
  return "/redlists/check";
}

CmdError complaints_refusal() { return cmd_error("Les plaintes ne peuvent être modifiées que par le support Rovure."); }

// The id of the unsubscribe list an edit concerns (none for the other kinds).
Result<std::optional<std::string>> edit_list_id(const fs::path& db, Kind kind, const std::optional<std::string>& tracking) {
  if (kind != Kind::unsub) return std::optional<std::string>();
  auto conn = TRY(open_lists_db(db));
  return resolve_unsub_list(conn, tracking);
}

// Makes an id fit for a file name: "/" and "." become "_" too. It works byte by byte, so a
// two-byte "é" gives "__". The unsigned type matters, as isalnum must not be given a negative
// value.
std::string key_chars(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) out += (ch < 0x80 && (std::isalnum(ch) || ch == '-')) ? char(ch) : '_';
  return out;
}

// Writes the removed entries to a new file and returns its path. The caller must have this path
// before it asks the server to remove anything.
Result<std::string> write_backup(const fs::path& backups, Kind kind, const std::optional<std::string>& id,
                                 const std::string& content) {
  auto refused = [](const std::string& e) {
    return std::unexpected(cmd_error("Copie de sauvegarde impossible ({e}) : rien n'a été retiré.", {{"e", e}}));
  };
  if (auto ec = platform::create_private_folders(backups)) return refused(ec.message());
  const std::string list = kind == Kind::bounce              ? "npai"
                           : id && !id->empty()              ? "desabonnes-" + key_chars(*id)
                                                             : "desabonnes";
  const std::string stamp = i18n::format_in_display_zone(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
  const std::string stem = "retrait-" + list + "-" + stamp;
  // The first try has no suffix, the next ones "-2", "-3" and so on, up to 10000. Only a name
  // already taken leads to another try; other errors end the loop.
  for (int n = 1;; ++n) {
    const fs::path path = backups / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".csv");
    // A new file only: two backups of the same second never overwrite each other.
    // The removed addresses: the user's alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (fd >= 0 && !f) ::close(fd);
    if (!f) {
      if (errno == EEXIST && n < 10000) continue;
      return refused(std::error_code(errno, std::generic_category()).message());
    }
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size() && std::fflush(f) == 0;
    // Kept now because fclose may overwrite errno. The result of fclose counts as well, since a
    // write error can surface only there.
    const int err = errno;
    if (std::fclose(f) != 0 || !ok) return refused(std::error_code(ok ? errno : err, std::generic_category()).message());
    return path.string();
  }
}

}  // namespace

// ---------------------------------------------------------------- one list

Result<void> sync_list(const account::ApiAccess& api, Connection& conn, const std::string& kind, bool bounce,
                       const account::Pairs& pairs, bool force, const std::optional<ServerListState>& server) {
  // What the last synchronisation left for this list; all four stay none when it has no row yet.
  std::optional<std::string> local_cs, local_details;
  std::optional<std::int64_t> local_last, local_full;
  {
    auto st = TRY(cache(conn.prepare("SELECT cs, last_id, full_at, details FROM sync WHERE kind = ?1")));
    st.bind(1, kind);
    if (TRY(cache(st.step()))) {
      local_cs = st.opt_text(0);
      local_last = st.opt_int64(1);
      local_full = st.opt_int64(2);
      local_details = st.opt_text(3);
    }
  }
  const std::int64_t now = now_s();
  // An incremental load only adds or replaces entries, so a whole reload is what drops those gone
  // from the server. It is due once the last one is more than a day old: 86400 s still passes as
  // recent, 86401 s does not.
  bool full = force || !local_last || !local_full || now - *local_full >= 86401;
  if (server) {
    // Also true when no marker is stored yet, since an empty optional differs from any value.
    if (server->cs && local_cs != server->cs) full = true;
    // Same marker and same last id: nothing to fetch, so only the time is renewed and an old error
    // cleared, without requesting a page.
    if (!full && server->cs && local_cs && server->last_id && local_last && *server->last_id == *local_last) {
      return cache(conn.run("UPDATE sync SET synced_at = ?2, error = NULL WHERE kind = ?1", kind, utc_text(std::time_t(now))));
    }
  }
  // -1 stands for "from the beginning"; otherwise the load continues after the last stored id.
  std::int64_t start = full ? -1 : *local_last, highest = start;
  std::optional<std::int64_t> target = server ? server->last_id : std::nullopt;
  std::optional<std::string> stamp = local_cs, details = local_details;
  bool first_answer = true, first_page = true;
  std::vector<Entry> entries;
  for (;;) {
    account::Pairs q = pairs;
    q.emplace_back("details", "1");
    q.emplace_back("limit", std::to_string(sync_page_size));
    // The first page of a whole load carries no "lastid"; later pages carry the highest id met so
    // far.
    const bool send_last = !(first_page && start == -1);
    const std::int64_t page_from = first_page ? start : highest;
    if (send_last) q.emplace_back("lastid", std::to_string(page_from));
    if (!full && local_cs) q.emplace_back("syncid", *local_cs);
    // Asked once, and only without a listing state: sync_account_lists has already sent "force"
    // with the listing request.
    if (first_answer && force && !server) q.emplace_back("force", "1");
    auto page = TRY(account::api_get(api, bounce ? "/bounces" : "/blacklists", q));
    const json query = page.is_object() && page.contains("query") ? page["query"] : json();
    const auto answer_cs = text_or_number(query, "x-ruvarivedo-cs");
    const auto answer_details = text_or_number(query, "x-ruvarivedo-details");
    // Compares the first answer of an incremental load with the stored state: another marker, or
    // details newly at "1", drops this page and restarts from the beginning. For example, stored
    // "7" and answered "8" restarts. Setting `full` keeps this from happening twice.
    if (first_answer && !full &&
        ((answer_cs && local_cs != answer_cs) || (answer_details == "1" && local_details != "1"))) {
      // The list changed in a way only a whole reload follows.
      entries.clear();
      start = highest = -1;
      first_answer = false;
      first_page = true;
      full = true;
      continue;
    }
    if (answer_cs) stamp = answer_cs;
    details = answer_details;
    // The answer's own last id is fresher than the listing's, so it becomes the goal for the
    // ratio.
    if (auto last = text_or_number(query, "x-ruvarivedo-lastid"))
      if (auto v = parse_i64(*last)) target = v;
    first_answer = false;

    // An answer without a data array counts as an empty page, which ends the loop.
    const json data = page.is_object() && page.contains("data") && page["data"].is_array() ? page["data"] : json::array();
    for (const auto& item : data) {
      if (!item.is_object()) continue;
      auto id = json_i64(item, "Id");
      if (!id || !item.contains("Email") || !item["Email"].is_string()) continue;
      Entry e{*id, item["Email"].get<std::string>(), added_at_of(item), trimmed_string(item, bounce ? "Type" : "Source"),
              bounce ? trimmed_string(item, "Reason") : std::nullopt};
      // Takes the maximum, so the order of ids within a page does not matter.
      highest = std::max(highest, e.id);
      entries.push_back(std::move(e));
    }
    update_lists_progress([&](records::ListsProgress& p) {
      p.done = entries.size();
      // Measured in ids, not rows: from 1000 towards 3000, a highest id of 1500 gives 500 / 2000 =
      // 0.25. Clamped because ids beyond the target may arrive during the load. Without a target
      // above the start the ratio is unknown.
      if (target && *target > start)
        p.ratio = std::clamp(double(highest - start) / double(*target - start), 0.0, 1.0);
      else
        p.ratio.reset();
    });
    const std::int64_t sent_from = send_last ? page_from : -1;
    first_page = false;
    // The size counts raw items, so skipped ones do not make a full page look like the last. A
    // full page that brings no higher id also stops the loop, as the next request would repeat the
    // same "lastid".
    if (data.size() < std::size_t(sync_page_size) || highest <= sent_from) break;
  }
  const std::string synced = utc_text(std::time_t(now_s()));
  // Opened only once all pages are in, so no transaction stays open during network calls.
  return in_transaction(conn, [&]() -> Result<void> {
    if (full) TRY(cache(conn.run("DELETE FROM entries WHERE kind = ?1", kind)));
    auto st = TRY(cache(conn.prepare("INSERT OR REPLACE INTO entries (kind, id, email, email_key, added_at, origin, "
                                     "reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")));
    for (const auto& e : entries) {
      st.reset();
      st.bind(1, kind).bind(2, e.id).bind(3, e.email).bind(4, store::email_key(e.email)).bind(5, e.added_at);
      st.bind(6, e.origin).bind(7, e.reason);
      TRY(cache(st.run()));
    }
    // A whole load of an empty list leaves -1, stored as 0; with a last id present, the next run
    // may be incremental.
    const std::int64_t last = highest < 1 ? 0 : highest;
    if (full)
      return cache(conn.run("INSERT INTO sync (kind, cs, last_id, synced_at, full_at, error, details) VALUES (?1, ?2, ?3, "
                            "?4, ?5, NULL, ?6)\n  ON CONFLICT(kind) DO UPDATE SET cs = excluded.cs, last_id = "
                            "excluded.last_id, synced_at = excluded.synced_at,\n  full_at = excluded.full_at, error = "
                            "NULL, details = excluded.details",
                            kind, stamp, last, synced, now_s(), details));
    // Leaves full_at untouched, so incremental runs do not postpone the daily whole reload.
    return cache(conn.run("INSERT INTO sync (kind, cs, last_id, synced_at, error, details) VALUES (?1, ?2, ?3, ?4, NULL, "
                          "?5)\n  ON CONFLICT(kind) DO UPDATE SET cs = excluded.cs, last_id = excluded.last_id, synced_at "
                          "= excluded.synced_at,\n  error = NULL, details = excluded.details",
                          kind, stamp, last, synced, details));
  });
}

// ---------------------------------------------------------------- the account

Result<bool> sync_account_lists(const account::ApiAccess& api, const fs::path& db, bool force) {
  // Declared before the connection, so the claim is released only after the connection has closed.
  Registered registered(db);
  if (!registered.held()) return false;
  auto conn = TRY(open_lists_db(db));
  account::Pairs q = {{"info", "1"}};
  if (force) q.emplace_back("force", "1");
  auto listing = account::api_get(api, "/blacklists", q);
  if (!listing) {
    if (is_auth_retry(listing.error())) return std::unexpected(listing.error());
    // The failure belongs to no single list, so it is recorded on the first cached one, and the
    // bounces and complaints are still synchronised.
    auto cached = TRY(unsub_lists(conn));
    TRY(record_failure(conn, unsub_kind(cached.empty() ? "" : cached.front().first), listing.error().message));
  } else {
    const json accounts = listing->is_object() && listing->contains("Accounts") && (*listing)["Accounts"].is_array()
                              ? (*listing)["Accounts"]
                              : json::array();
    std::set<std::string> ids;
    for (const auto& a : accounts)
      if (a.is_object() && a.contains("Id") && a["Id"].is_string()) ids.insert(a["Id"].get<std::string>());
    // A list the server no longer names loses both its entries and its state row; otherwise it
    // would still be offered and could be picked as the default.
    for (const auto& [id, caption] : TRY(unsub_lists(conn))) {
      if (ids.contains(id)) continue;
      TRY(cache(conn.run("DELETE FROM entries WHERE kind = ?1", unsub_kind(id))));
      TRY(cache(conn.run("DELETE FROM sync WHERE kind = ?1", unsub_kind(id))));
    }
    for (std::size_t position = 0; position < accounts.size(); ++position) {
      const json& a = accounts[position];
      if (!a.is_object() || !a.contains("Id") || !a["Id"].is_string()) continue;
      const std::string id = a["Id"].get<std::string>(), kind = unsub_kind(id);
      const std::optional<std::string> caption =
          a.contains("Caption") && a["Caption"].is_string() ? std::optional(a["Caption"].get<std::string>()) : std::nullopt;
      // The listing itself reports this list as failing, so no page is requested and its cached
      // entries stay.
      if (a.contains("Error") && a["Error"].is_string()) {
        TRY(record_failure(conn, kind, i18n::translate_owned("le serveur de tracking de ce compte ne répond pas")));
      } else {
        report_list_sync_progress(Kind::unsub, caption.value_or(id));
        // Lets sync_list recognise an unchanged list without a request of its own.
        ServerListState state{text_or_number(a, "Cs"), json_i64(a, "LastId")};
        auto done = sync_list(api, conn, kind, false, {{"trackingaccountid", id}}, force, state);
        if (!done) {
          if (is_auth_retry(done.error())) return std::unexpected(done.error());
          TRY(record_failure(conn, kind, done.error().message));
        }
      }
      // Comes after the synchronisation because it only updates: by now sync_list or
      // record_failure has made the row. The position keeps the server's order.
      TRY(cache(conn.run("UPDATE sync SET caption = ?2, position = ?3 WHERE kind = ?1", kind, caption,
                         std::int64_t(position))));
    }
  }
  // Bounces have no entry in the listing, hence no state to compare: at least one page is
  // requested each time.
  report_list_sync_progress(Kind::bounce, std::nullopt);
  if (auto done = sync_list(api, conn, "bounce", true, {}, force, std::nullopt); !done) {
    if (is_auth_retry(done.error())) return std::unexpected(done.error());
    TRY(record_failure(conn, "bounce", done.error().message));
  }
  report_list_sync_progress(Kind::complaint, std::nullopt);
  auto complaints = account::api_get(api, "/complaints");
  if (!complaints) {
    if (is_auth_retry(complaints.error())) return std::unexpected(complaints.error());
    TRY(record_failure(conn, "complaint", complaints.error().message));
  } else if (auto stored = store_complaints(conn, *complaints); !stored) {
    // The rollback has restored the earlier complaints, so a storage failure is noted like a
    // failed download.
    TRY(record_failure(conn, "complaint", stored.error().message));
  }
  // Says that the synchronisation ran, not that each list succeeded: failures are in the `sync`
  // rows. False means another one held the file.
  return true;
}

// ---------------------------------------------------------------- edits

Result<std::uint64_t> add_list_addresses(const account::ApiAccess& api, const fs::path& db, Kind kind,
                                         const std::optional<std::string>& tracking,
                                         const std::vector<std::string>& addresses) {
  if (kind == Kind::complaint) return std::unexpected(complaints_refusal());
  if (addresses.empty()) return std::unexpected(cmd_error("Aucune adresse reconnue."));
  // Resolved once, before the first request, so that all chunks go to the same list.
  const auto id = TRY(edit_list_id(db, kind, tracking));
  report_lists_progress("add", addresses.size());
  for (std::size_t i = 0; i < addresses.size(); i += edit_chunk) {
    const std::size_t end = std::min(addresses.size(), i + edit_chunk);
    std::string joined;
    for (std::size_t k = i; k < end; ++k) joined += (k == i ? "" : ";") + addresses[k];
    account::Pairs form = {{"emails", joined}};
    if (id) form.emplace_back("trackingaccountid", *id);
    // A failing chunk ends the operation; the chunks before it have already been sent.
    TRY(account::api_post_form(api, kind_path(kind), form));
    update_lists_progress([&](records::ListsProgress& p) { p.done = end; });
  }
  // Nothing was written to the cache above: the new entries arrive with this synchronisation.
  TRY(sync_account_lists(api, db, false));
  // The number of addresses sent, repeated ones included, not the number the list gained.
  return addresses.size();
}

Result<Removal> remove_list_addresses(const account::ApiAccess& api, const fs::path& db, Kind kind,
                                      const std::optional<std::string>& tracking,
                                      const std::vector<std::string>& addresses, std::optional<std::uint64_t> confirm,
                                      const fs::path& backups) {
  if (kind == Kind::complaint) return std::unexpected(complaints_refusal());
  if (addresses.empty()) return std::unexpected(cmd_error("Aucune adresse à retirer."));
  const auto id = TRY(edit_list_id(db, kind, tracking));
  Removal out;
  out.count = addresses.size();
  std::string list_kind;
  {
    auto conn = TRY(open_lists_db(db));
    list_kind = TRY(list_kind_text(conn, kind, id));
    auto size = TRY(cache(conn.query_int64("SELECT COUNT(*) FROM entries WHERE kind = ?1", list_kind))).value_or(0);
    // Removing at least as many addresses as the cache holds counts as massive too: 3 out of 3
    // does even below the threshold. With an empty cache any removal does.
    const bool massive = addresses.size() > mass_removal || std::int64_t(addresses.size()) >= size;
    // The confirmation must be the exact number of addresses, so one given for 200 does not pass
    // for 201, and a missing one does not pass at all.
    if (massive && confirm != std::uint64_t(addresses.size()))
      return std::unexpected(cmd_error("Retrait massif non confirmé : rien n'a été retiré."));
    if (massive) {
      std::vector<ListEntry> removed;
      auto st = TRY(cache(conn.prepare(
          "SELECT id, email, info, added_at, origin, reason FROM entries WHERE kind = ?1 AND email_key = ?2 ORDER BY id")));
      // Collects the cached rows, with their date, origin and reason; an address may have several,
      // and one not in the cache adds none to the backup.
      for (const auto& a : addresses) {
        st.reset();
        st.bind(1, list_kind).bind(2, store::email_key(a));
        while (TRY(cache(st.step()))) {
          removed.push_back(list_entry_of_row(st));
        }
      }
      // Stable, so the rows of one address keep the id order of the query.
      std::stable_sort(removed.begin(), removed.end(), [](const ListEntry& a, const ListEntry& b) {
        return store::email_key(a.email) < store::email_key(b.email);
      });
      report_lists_progress("backup", removed.size());
      auto content = TRY(write_list_export(kind, removed));
      // A backup that fails returns here, before the first deletion request.
      out.backup = TRY(write_backup(backups, kind, id, content));
    }
  }
  report_lists_progress("remove", addresses.size());
  for (std::size_t i = 0; i < addresses.size(); i += edit_chunk) {
    const std::size_t end = std::min(addresses.size(), i + edit_chunk);
    json chunk = json::array();
    for (std::size_t k = i; k < end; ++k) chunk.push_back(addresses[k]);
    account::Pairs query;
    if (id) query.emplace_back("trackingaccountid", *id);
    TRY(account::api_delete_json(api, kind_path(kind), query, {{"Emails", chunk}}));
    update_lists_progress([&](records::ListsProgress& p) { p.done = end; });
  }
  {
    auto conn = TRY(open_lists_db(db));
    // Needed because an incremental synchronisation deletes nothing. It runs once the server has
    // accepted all chunks, and matches by key, so another spelling with the same key goes too.
    for (const auto& a : addresses)
      TRY(cache(conn.run("DELETE FROM entries WHERE kind = ?1 AND email_key = ?2", list_kind, store::email_key(a))));
  }
  TRY(sync_account_lists(api, db, false));
  return out;
}

// ---------------------------------------------------------------- verification

namespace {
// The cache's row keeps the failure's text and no kind: the daily cap is known there by our text.
bool is_stored_quota_pause(std::string_view message) { return message == account::check_quota_text; }
}  // namespace

// End of the pause after a failed verification at `t`. An ordinary failure pauses for 21600 s, six
// hours. The daily cap lasts until 00:05 in Paris the next day, so a failure at 23:00 usually
// waits 3900 s; it falls back to 24 hours when that time cannot be computed, and lasts at least a
// minute.
std::int64_t verification_pause_end(std::int64_t t, bool daily_cap) {
  if (!daily_cap) return t + 21600;
  std::int64_t end = paris_next_day_0005(t).value_or(t + 86400);
  return std::max(end, t + 60);
}

Result<ChecksStatus> check_addresses(const account::ApiAccess& api, const fs::path& db,
                                     const std::vector<std::string>& addresses, std::optional<std::size_t> limit) {
  auto conn = TRY(open_lists_db(db));
  const std::int64_t now = now_s();
  // Counted as the addresses are checked.
  ChecksStatus status{.checked = 0, .unroutable = 0, .critic = {}, .unavailable = std::nullopt, .pausedUntil = std::nullopt};
  {
    // The row's full_at holds the time of the failed run, from which the pause is counted again at
    // each call.
    auto st = TRY(cache(conn.prepare("SELECT full_at, error FROM sync WHERE kind = 'unroutable'")));
    if (TRY(cache(st.step())) && !st.is_null(1)) {
      const std::string error = st.text(1);
      const bool daily_cap = is_stored_quota_pause(error);
      const std::int64_t end = verification_pause_end(st.opt_int64(0).value_or(0), daily_cap);
      // Still paused: the server is not asked and the counts stay at zero. Only the daily cap
      // gives the caller an end time.
      if (now < end) {
        status.unavailable = error;
        if (daily_cap) status.pausedUntil = end;
        return status;
      }
    }
  }
  std::vector<std::string> collected;
  {
    std::unordered_set<std::string> met;
    auto st = TRY(cache(conn.prepare("SELECT checked_at FROM checks WHERE email_key = ?1")));
    for (const auto& a : addresses) {
      std::string key = store::email_key(a);
      // Keys that check_email_syntax objects to are left out, and a repeated address is asked
      // once.
      if (store::check_email_syntax(key) || !met.insert(key).second) continue;
      st.reset();
      st.bind(1, key);
      // An answer up to 86400 s old is reused; from 86401 s on the address is asked again.
      if (TRY(cache(st.step())) && now - st.int64(0) <= 86400) continue;
      // The limit bounds new questions only: addresses with a recent answer do not use it up.
      if (!limit || collected.size() < *limit) collected.push_back(std::move(key));
    }
  }
  for (std::size_t i = 0; i < collected.size(); i += check_chunk) {
    const std::vector<std::string> batch(collected.begin() + i, collected.begin() + std::min(collected.size(), i + check_chunk));
    auto answer = account::api_post_json(api, "/redlists/check", {{"Emails", batch}});
    if (!answer) {
      if (is_auth_retry(answer.error())) return std::unexpected(answer.error());
      const std::string message = answer.error().message;
      // Stores the failure for the pause test of later calls. Leaving the loop keeps the answers
      // of earlier batches, and the tally below still runs.
      TRY(cache(conn.run("INSERT INTO sync (kind, full_at, error) VALUES ('unroutable', ?1, ?2)\nON CONFLICT(kind) DO "
                         "UPDATE SET full_at = excluded.full_at, error = excluded.error",
                         now, message)));
      status.unavailable = message;
      if (answer.error().kind == ErrorKind::check_quota) status.pausedUntil = verification_pause_end(now, true);
      break;
    }
    // Presence in the map means unroutable; the value is the "Critic" flag.
    std::unordered_map<std::string, bool> unroutable;
    if (answer->is_object() && answer->contains("Filtered") && (*answer)["Filtered"].is_array())
      for (const auto& e : (*answer)["Filtered"]) {
        if (!e.is_object() || !e.contains("Email") || !e["Email"].is_string()) continue;
        if (!e.contains("Reason") || e["Reason"] != "Unroutable") continue;
        unroutable[store::email_key(e["Email"].get<std::string>())] =
            e.contains("Critic") && e["Critic"].is_boolean() && e["Critic"].get<bool>();
      }
    // One transaction per batch, so answers already received survive a failure of the next
    // request.
    TRY(in_transaction(conn, [&]() -> Result<void> {
      auto st = TRY(cache(conn.prepare(
          "INSERT OR REPLACE INTO checks (email_key, unroutable, critic, checked_at) VALUES (?1, ?2, ?3, ?4)")));
      // Goes over the addresses asked, not those returned: one missing from "Filtered" is stored
      // as routable and is not asked again for a day.
      for (const auto& key : batch) {
        auto it = unroutable.find(key);
        st.reset();
        st.bind(1, key).bind(2, std::int64_t(it != unroutable.end())).bind(3, std::int64_t(it != unroutable.end() && it->second));
        st.bind(4, now);
        TRY(cache(st.run()));
      }
      return {};
    }));
    status.checked += batch.size();
    // A success clears the stored error, and with it the pause.
    TRY(cache(conn.run("INSERT INTO sync (kind, synced_at, full_at, error) VALUES ('unroutable', ?1, ?2, NULL)\nON "
                       "CONFLICT(kind) DO UPDATE SET synced_at = excluded.synced_at, full_at = excluded.full_at, error = NULL",
                       utc_text(std::time(nullptr)), now)));
  }
  // Reads the cache for each address given, so earlier answers count whatever their age, as do
  // repeated addresses. Those without an answer are passed over.
  auto st = TRY(cache(conn.prepare("SELECT unroutable, critic FROM checks WHERE email_key = ?1")));
  for (const auto& a : addresses) {
    st.reset();
    st.bind(1, store::email_key(a));
    if (!TRY(cache(st.step()))) continue;
    if (st.int64(0) == 1) ++status.unroutable;
    // Returned as the caller wrote it, not as its key.
    if (st.int64(1) == 1) status.critic.push_back(a);
  }
  return status;
}

}  // namespace ruvarivedo::blocklists
