#pragma once
// What the blocklists' files share inside the folder: the cache's schema, its error mapping, the
// kind texts and the clock texts.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/cmd_error.hpp"
#include "base/rfc3339.hpp"
#include "campaign/blocklists/lists_cache.hpp"

namespace ruvarivedo::blocklists {

inline constexpr int cache_version = 3;

// An address of a list from a statement whose columns are, in order, the entry's id, email, info,
// added_at, origin and reason; an info that does not read is null.
ListEntry list_entry_of_row(const sqlite::Statement& st);

// `entries`: the addresses of every list; `checks`: the address verification's answers; `sync`:
// each list's synchronisation state (and the verification's bookkeeping under "unroutable").
inline constexpr const char* cache_schema = R"sql(PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS entries (
  kind TEXT NOT NULL,
  id INTEGER NOT NULL,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL,
  info TEXT,
  added_at TEXT,
  origin TEXT,
  reason TEXT,
  PRIMARY KEY (kind, id)
);
CREATE INDEX IF NOT EXISTS entries_key ON entries (kind, email_key);
CREATE TABLE IF NOT EXISTS checks (
  email_key TEXT PRIMARY KEY,
  unroutable INTEGER NOT NULL,
  critic INTEGER NOT NULL,
  checked_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sync (
  kind TEXT PRIMARY KEY,
  cs TEXT,
  last_id INTEGER,
  synced_at TEXT,
  full_at INTEGER,
  error TEXT,
  caption TEXT,
  position INTEGER,
  details TEXT
);)sql";

// A failure of the cache's SQLite as the cache message.
template <class T>
Result<T> cache(store::sqlite::DbResult<T>&& r) {
  if (!r) return std::unexpected(lists_db_error(r.error().message));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

inline std::string unsub_kind(std::string_view id) { return "unsub@" + std::string(id); }

// RFC 3339 in UTC with whole seconds and "Z".
inline std::string utc_text(std::time_t t) { return base::utc_text(std::chrono::sys_seconds(std::chrono::seconds(t))); }

}  // namespace ruvarivedo::blocklists
