/*
 * Keeps an account's lists of blocked addresses in a local SQLite file, and reads, exports and
 * parses such lists. The readers open the file through open_lists_db, which also brings its schema
 * up to date, then turn a list kind into the text held in the kind column. Failures travel back as
 * a Result through TRY. To decide who is blocked, load_block_keys copies the keys into memory once
 * and lookup_block_reason answers from that copy, without the database. The last functions turn
 * RFC 3339 and Paris wall-clock times into Unix seconds.
 */
#include "campaign/blocklists/lists_cache.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <date/tz.h>
#include <fmt/format.h>

#include "account/crypto.hpp"
#include "base/ascii_case.hpp"
#include "base/rfc3339.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/blocklists/cache_db.hpp"
#include "campaign/blocklists/lists_progress.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "i18n/display_zone.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::blocklists {
namespace {

namespace fs = std::filesystem;

// For /data/a.db this gives /data; a bare name without a folder part stays as it is.
fs::path parent_or_self(const fs::path& base) { return base.has_parent_path() ? base.parent_path() : base; }

// Tells whether account_lists_db_path can do without a digest. A second "@" fails the host test,
// and a "_" or a non-ASCII byte fails both, since the file key would turn each of them into the
// same "_".
bool plain_account(std::string_view account) {
  const auto at = account.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == account.size()) return false;
  auto only = [](std::string_view part, bool dots) {
    return std::all_of(part.begin(), part.end(), [dots](unsigned char ch) {
      return ch < 0x80 && (std::isalnum(ch) || ch == '-' || (dots && ch == '.'));
    });
  };
  return only(account.substr(0, at), false) && only(account.substr(at + 1), true);
}

// Quotes a field only when it holds the separator, a quote or a line break. An inner quote is
// doubled: a;"b" becomes "a;""b""".
std::string csv_field(std::string_view v) {
  if (v.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(v);
  std::string out = "\"";
  for (char ch : v) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// A spreadsheet must not read a cell as a formula: one may start with a sign, or with a tab or a
// carriage return that the spreadsheet drops before it looks at the sign.
std::string guarded(std::string_view v) {
  // The callers guard a value before csv_field quotes it, so the apostrophe is the first character
  // of the cell itself: =A1;B ends up as "'=A1;B".
  if (!v.empty() && std::string_view("=-+@\t\r").find(v.front()) != std::string_view::npos) return "'" + std::string(v);
  return std::string(v);
}

// The zone is looked up once, on first use, and a failed lookup is remembered too. Without zone
// data the callers then return no value instead of throwing.
const date::time_zone* paris() {
  static const date::time_zone* zone = [] () -> const date::time_zone* {
    try {
      return date::locate_zone("Europe/Paris");
    } catch (...) {
      return nullptr;
    }
  }();
  return zone;
}

// Local wall-clock seconds in Paris to Unix seconds; the earlier of two, none when skipped.
std::optional<std::int64_t> from_paris_local(date::local_seconds local) {
  const auto* zone = paris();
  if (!zone) return std::nullopt;
  auto info = zone->get_info(local);
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  // When the autumn change repeats an hour, first holds the offset in force before the change,
  // which gives the earlier instant. At an offset of two hours, 14:00 local becomes 12:00 UTC.
  return (local - info.first.offset).time_since_epoch().count();
}

// One code point at `i` and its length; a byte that starts no valid sequence stands for itself.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The leading bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two
  // bytes. A lone continuation byte such as 0xA9 gives 0.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return b;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 2) {
      // A broken sequence uses up one byte only, so the bytes after it are looked at again and a
      // separator among them is still seen.
      len = 1;
      return b;
    }
    // Each further byte adds six bits: for C3 A9, 3 shifted left by six is 0xC0, and 0x29 makes it
    // 0xE9.
    c = (c << 6) | (cont & 0x3F);
  }
  len = n;
  return c;
}

// A stray 0xA0 byte, which code_point_at returns as its own value, counts as a no-break space here
// and ends a token too.
bool is_token_break(char32_t c) {
  return base::is_unicode_space(c) || c == U'"' || c == U'\'' || c == U',' || c == U';' || c == U'<' || c == U'>';
}

}  // namespace

ListEntry list_entry_of_row(const sqlite::Statement& st) {
  nlohmann::json info = nullptr;
  if (auto stored = st.opt_text(2)) {
    // The last argument turns exceptions off, so bad JSON gives a discarded value and one bad row
    // does not stop the reading of a list.
    info = nlohmann::json::parse(*stored, nullptr, false);
    if (info.is_discarded()) info = nullptr;
  }
  return ListEntry{.id = st.int64(0),
                   .email = st.text(1),
                   .info = std::move(info),
                   .addedAt = st.opt_text(3),
                   .origin = st.opt_text(4),
                   .reason = st.opt_text(5)};
}

// ---------------------------------------------------------------- the file

CmdError lists_db_error(std::string_view e) {
  return cmd_error("Listes du compte : erreur de la copie locale ({e}).", {{"e", std::string(e)}});
}

Result<fs::path> account_lists_db_path(const fs::path& base, std::string_view account) {
  std::string key;
  for (unsigned char ch : account) key += (ch < 0x80 && (std::isalnum(ch) || ch == '-')) ? char(ch) : '_';
  // An empty account, or one such as "@", leaves nothing but underscores or nothing at all, and is
  // refused.
  if (key.find_first_not_of('_') == std::string::npos) return std::unexpected(cmd_error("Compte inconnu : reconnectez-vous."));
  // The readable key loses what "_" stood for. For "<id>@<host>" with an id of letters, digits
  // and "-" and a host of those and ".", the first "_" is the "@" and the others are dots, so two
  // such accounts never meet; any other account text also carries the digest of its exact text,
  // after a character no readable key holds.
  if (!plain_account(account)) {
    const std::string digest = account::sha256(account);
    key += '~';
    // The cast keeps a byte above 0x7F from being formatted as a negative number; 16 bytes give 32
    // hex digits.
    for (std::size_t i = 0; i < 16; ++i) key += fmt::format("{:02x}", static_cast<unsigned char>(digest[i]));
  }
  return parent_or_self(base) / "lists" / (key + ".db");
}

fs::path backups_dir(const fs::path& base) { return parent_or_self(base) / "Sauvegardes"; }

// Opens the cache for writing even when the caller only reads, because the schema may have to be
// made. The order matters: folder and file are prepared before SQLite opens them, and old tables
// are dropped before cache_schema runs, whose IF NOT EXISTS would otherwise keep them.
Result<sqlite::Connection> open_lists_db(const fs::path& db) {
  if (db.has_parent_path()) {
    if (auto ec = platform::create_private_folders(db.parent_path()))
      return std::unexpected(cmd_error("Dossier des listes inutilisable : {e}", {{"e", i18n::system_error_text(ec.value())}}));
  }
  // Unsubscribed and complaint addresses: the user's alone, the journal files too.
  if (auto ec = platform::prepare_private_file(db)) return std::unexpected(lists_db_error(i18n::system_error_text(ec.value())));
  auto conn = sqlite::Connection::open_read_write(db);
  if (!conn) return std::unexpected(lists_db_error(conn.error().message));
  // A statement that meets another connection's lock waits up to ten seconds before it fails as
  // busy.
  sqlite3_busy_timeout(conn->handle(), 10000);
  auto version = TRY(cache(conn->query_int64("PRAGMA user_version")));
  // A new file has version 0 and passes here too. The checks table is left alone, so the
  // verification's answers outlive an upgrade. The 3 in the text must follow cache_version: if
  // only the constant were raised, each opening would empty the lists again.
  if (version.value_or(0) < cache_version)
    TRY(cache(conn->exec("DROP TABLE IF EXISTS entries; DROP TABLE IF EXISTS sync; PRAGMA user_version = 3;")));
  TRY(cache(conn->exec(cache_schema)));
  return std::move(*conn);
}

Result<std::vector<std::pair<std::string, std::optional<std::string>>>> unsub_lists(sqlite::Connection& conn) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  // substr counts from 1 and "unsub@" has six characters, so the id starts at 7: unsub@12 gives
  // 12. Lists without a position come first, as SQLite sorts nulls, and kind settles ties.
  auto st = TRY(cache(
      conn.prepare("SELECT substr(kind, 7), caption FROM sync WHERE kind LIKE 'unsub@%' ORDER BY position, kind")));
  while (TRY(cache(st.step()))) out.emplace_back(st.text(0), st.opt_text(1));
  return out;
}

// Chooses the unsubscribe list to use. A requested id comes back in the spelling the cache holds,
// because later queries compare kind exactly: AB1 becomes ab1 if that is what is stored. An
// unknown id is returned unchanged, so that no other list silently takes its place. Without a
// request the first list is taken, or none when there is none.
Result<std::optional<std::string>> resolve_unsub_list(sqlite::Connection& conn, const std::optional<std::string>& requested) {
  auto lists = TRY(unsub_lists(conn));
  if (requested && !requested->empty()) {
    for (const auto& [id, caption] : lists)
      if (base::equal_ignoring_ascii_case(id, *requested)) return std::optional<std::string>(id);
    return requested;
  }
  if (lists.empty()) return std::optional<std::string>();
  return std::optional<std::string>(lists.front().first);
}

Result<std::string> list_kind_text(sqlite::Connection& conn, Kind kind, const std::optional<std::string>& tracking) {
  // This runs for each kind although only unsub uses the id, so a failed read of sync fails the
  // other kinds as well.
  auto id = TRY(resolve_unsub_list(conn, tracking));
  switch (kind) {
    case Kind::unsub: return unsub_kind(id.value_or(""));
    case Kind::bounce: return std::string("bounce");
    case Kind::complaint: return std::string("complaint");
    case Kind::unroutable: return std::string("unroutable");
  }
  return std::string("unroutable");
}

// ---------------------------------------------------------------- reading lists

Result<std::vector<ListStatus>> lists_status(const fs::path& db) {
  auto conn = TRY(open_lists_db(db));
  struct Item {
    Kind kind;
    std::optional<std::string> tracking, caption;
    std::string stored_kind;
  };
  std::vector<Item> items;
  auto unsubs = TRY(unsub_lists(conn));
  for (const auto& [id, caption] : unsubs) items.push_back({Kind::unsub, id, caption, unsub_kind(id)});
  // With no known list, one unsub row is still reported, without tracking. Its "unsub@" is the
  // text that list_kind_text gives in the same case, so both look at the same entries.
  if (unsubs.empty()) items.push_back({Kind::unsub, std::nullopt, std::nullopt, unsub_kind("")});
  items.push_back({Kind::bounce, std::nullopt, std::nullopt, "bounce"});
  items.push_back({Kind::complaint, std::nullopt, std::nullopt, "complaint"});
  std::vector<ListStatus> out;
  auto count = TRY(cache(conn.prepare("SELECT COUNT(*) FROM entries WHERE kind = ?1")));
  auto state = TRY(cache(conn.prepare("SELECT synced_at, error FROM sync WHERE kind = ?1")));
  for (auto& item : items) {
    // A prepared statement has to be reset before it can be bound again for the next list.
    count.reset();
    count.bind(1, item.stored_kind);
    const std::int64_t entries = TRY(cache(count.step())) ? count.int64(0) : 0;
    state.reset();
    state.bind(1, item.stored_kind);
    std::optional<std::string> synced_at, error;
    // A list without a row in sync keeps both texts unset, and its count is still reported.
    if (TRY(cache(state.step()))) synced_at = state.opt_text(0), error = state.opt_text(1);
    out.push_back(ListStatus{.kind = item.kind,
                             .tracking = std::move(item.tracking),
                             .caption = std::move(item.caption),
                             .count = entries,
                             .syncedAt = std::move(synced_at),
                             .error = std::move(error)});
  }
  return out;
}

// Makes a pattern that matches anywhere in the email_key column, which is why the search goes
// through the same email_key function first. LIKE's own signs are escaped, so a key a_b becomes
// %a\_b% and does not match axb. The queries must name the backslash in their ESCAPE clause. An
// empty key gives %%, which filters nothing out.
std::string search_like_pattern(std::string_view search) {
  std::string out = "%";
  for (char ch : store::email_key(search)) {
    if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
    out += ch;
  }
  return out + "%";
}

Result<records::RowsPage<ListEntry>> lists_page(const fs::path& db, Kind kind, const std::optional<std::string>& tracking,
                                                std::string_view search, std::int64_t offset, std::int64_t limit) {
  auto conn = TRY(open_lists_db(db));
  const std::string k = TRY(list_kind_text(conn, kind, tracking));
  const std::string pattern = search_like_pattern(search);
  records::RowsPage<ListEntry> page;
  // The total counts all the matches, not just the rows of this page, so it must use the same
  // conditions as the query below.
  auto total = TRY(cache(conn.query_int64("SELECT COUNT(*) FROM entries WHERE kind = ?1 AND email_key LIKE ?2 ESCAPE '\\'",
                                          k, pattern)));
  page.total = total.value_or(0);
  // The id settles the order of equal keys; without it a row could show on two pages or on none.
  auto st = TRY(cache(conn.prepare("SELECT id, email, info, added_at, origin, reason FROM entries\nWHERE kind = ?1 AND "
                                   "email_key LIKE ?2 ESCAPE '\\' ORDER BY email_key, id LIMIT ?3 OFFSET ?4")));
  // A limit of 5000 at offset -20 reads the first 1000 rows. The lower bound matters because
  // SQLite takes a negative LIMIT as no limit.
  st.bind(1, k).bind(2, pattern).bind(3, std::clamp<std::int64_t>(limit, 1, 1000)).bind(4, std::max<std::int64_t>(offset, 0));
  while (TRY(cache(st.step()))) page.rows.push_back(list_entry_of_row(st));
  return page;
}

// Uses the filter and order of lists_page without its limit, so the result covers all the
// addresses behind a page's total.
Result<std::vector<std::string>> lists_emails(const fs::path& db, Kind kind, const std::optional<std::string>& tracking,
                                              std::string_view search) {
  auto conn = TRY(open_lists_db(db));
  const std::string k = TRY(list_kind_text(conn, kind, tracking));
  auto st = TRY(cache(conn.prepare(
      "SELECT email FROM entries WHERE kind = ?1 AND email_key LIKE ?2 ESCAPE '\\' ORDER BY email_key, id")));
  st.bind(1, k).bind(2, search_like_pattern(search));
  std::vector<std::string> out;
  while (TRY(cache(st.step()))) out.push_back(st.text(0));
  return out;
}

Result<std::vector<ListEntry>> read_list_entries(const fs::path& db, Kind kind, const std::optional<std::string>& tracking) {
  auto conn = TRY(open_lists_db(db));
  const std::string k = TRY(list_kind_text(conn, kind, tracking));
  auto st = TRY(cache(conn.prepare(
      "SELECT id, email, info, added_at, origin, reason FROM entries WHERE kind = ?1 ORDER BY email_key, id")));
  st.bind(1, k);
  std::vector<ListEntry> out;
  while (TRY(cache(st.step()))) out.push_back(list_entry_of_row(st));
  return out;
}

std::string origin_caption(std::string_view code) {
  static const std::pair<std::string_view, std::string_view> captions[] = {
      {"hard", "Adresse inexistante ou refusée"},        {"soft_to_hard", "Erreurs temporaires répétées"},
      {"manual", "Ajout manuel"},                          {"list_unsubscribe", "Bouton de la messagerie"},
      {"spam_complaint", "Plainte pour spam"},             {"global_link", "Lien de désinscription globale"},
      {"link", "Lien de désinscription"},
  };
  for (const auto& [c, caption] : captions)
    if (c == code) return i18n::translate_owned(caption);
  // A code without a caption is shown as it came rather than hidden.
  return std::string(code);
}

// Builds the whole CSV text in memory. The columns depend on the kind: complaints have the address
// alone, the other kinds add date and origin, and bounces also a reason. The heading and the rows
// test the same two flags and must keep doing so, or the columns would no longer line up.
Result<std::string> write_list_export(Kind kind, const std::vector<ListEntry>& entries) {
  const bool dated = kind != Kind::complaint, bounce = kind == Kind::bounce;
  // The byte order mark lets spreadsheets recognise UTF-8. This heading is not translated, because
  // parse_address_list knows an export by it.
  std::string out = "\xEF\xBB\xBF" "e-mail";
  if (dated) out += ";" + csv_field(i18n::translate_owned("Ajouté le")) + ";" + csv_field(i18n::translate_owned("Origine"));
  if (bounce) out += ";" + csv_field(i18n::translate_owned("Motif"));
  out += "\r\n";
  std::size_t written = 0;
  for (const auto& e : entries) {
    out += csv_field(guarded(e.email));
    if (dated) {
      // A missing date, or one that does not parse, leaves the cell empty; the row is still
      // written.
      std::string added;
      if (e.addedAt)
        if (auto t = parse_rfc3339_seconds(*e.addedAt))
          added = i18n::format_in_display_zone(std::chrono::system_clock::time_point(std::chrono::seconds(*t)),
                                               "%Y-%m-%d %H:%M:%S");
      // An origin code the server invents comes back as written: it is guarded like the rest.
      out += ";" + csv_field(guarded(added)) + ";" +
             csv_field(guarded(e.origin ? origin_caption(*e.origin)
                                        : i18n::translate_owned("Ajout ancien (origine non enregistrée)")));
    }
    if (bounce) out += ";" + csv_field(guarded(e.reason.value_or("")));
    out += "\r\n";
    // For 1200 entries progress is reported at 500, 1000 and 1200; an empty list reports nothing.
    if (++written % 500 == 0 || written == entries.size())
      update_lists_progress([&](records::ListsProgress& p) {
        p.done = written;
        p.total = entries.size();
      });
  }
  return out;
}

// Splits free text into addresses in their order of appearance. Tokens that are not addresses are
// dropped without an error, and of several spellings with the same email_key the first one is
// kept.
std::vector<std::string> parse_address_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto accept = [&](std::string token) {
    token = std::string(base::trim_unicode_space(token));
    while (!token.empty() && token.back() == '.') token.pop_back();
    if (token.empty()) return;
    const bool wildcard = token.find('*') != std::string::npos;
    // A wildcard only needs an "@" and three characters: *@a passes, *@ does not. For other
    // tokens, a result from check_email_syntax means refusal.
    if (wildcard ? (token.find('@') == std::string::npos || token.size() < 3) : bool(store::check_email_syntax(token)))
      return;
    if (seen.insert(store::email_key(token)).second) out.push_back(std::move(token));
  };
  std::string token;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    char32_t c = code_point_at(text, i, len);
    if (is_token_break(c)) {
      accept(std::move(token));
      // The move leaves token in an unspecified state, so it is emptied before the next characters
      // are added.
      token.clear();
    } else {
      token.append(text.substr(i, len));
    }
    i += len;
  }
  // The last token has no break after it and is handed over here.
  accept(std::move(token));
  return out;
}

// Reads either free text or a file that write_list_export made. The first line that is not blank
// decides; from an export only the address column goes on to parse_address_tokens, so an address
// quoted in a reason is not picked up.
std::vector<std::string> parse_address_list(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // An exported list: the addresses are its first column.
  std::size_t at = 0;
  std::string_view first;
  while (at <= text.size()) {
    auto end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!base::trim_unicode_space(line).empty()) {
      first = line;
      break;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (!store::email_key(first).starts_with("e-mail;")) return parse_address_tokens(text);
  std::string column;
  std::string field;
  // Quotes are followed in each column, not just the first, because a ";" or a line break inside a
  // quoted reason must not start a new field or row.
  bool quoted = false, first_field = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      // A doubled quote stands for one, and the extra step of i keeps the second from closing the
      // field.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (ch == '"') quoted = false;
      else if (first_field) field += ch;
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ';') {
      // Only the first ";" of a row delivers the address; the flag then stays off until the line
      // break.
      if (first_field) column += field + "\n";
      first_field = false;
      field.clear();
    } else if (ch == '\n') {
      if (first_field) column += field + "\n";
      first_field = true;
      field.clear();
    } else if (ch != '\r' && first_field) {
      field += ch;
    }
  }
  if (first_field) column += field;
  return parse_address_tokens(column);
}

// ---------------------------------------------------------------- block keys

Result<std::optional<BlockKeys>> load_block_keys(const fs::path& db, const std::optional<std::string>& tracking) {
  std::error_code ec;
  // A file whose metadata cannot be read counts as missing; it is not created.
  if (!fs::exists(fs::status(db, ec)) || ec) return std::optional<BlockKeys>();
  auto conn = TRY(open_lists_db(db));
  auto synced = TRY(cache(conn.query_int64("SELECT COUNT(*) FROM sync WHERE synced_at IS NOT NULL")));
  // No value means that no list has been synchronised yet, which the caller can tell from empty
  // keys, where nobody is blocked.
  if (synced.value_or(0) == 0) return std::optional<BlockKeys>();
  BlockKeys keys;
  {
    auto st = TRY(cache(conn.prepare("SELECT email_key FROM checks WHERE unroutable = 1")));
    while (TRY(cache(st.step()))) keys.unroutable.insert(st.text(0));
  }
  const auto unsub = TRY(resolve_unsub_list(conn, tracking));
  // The order runs from the weakest reason to the strongest, because a later list overwrites an
  // earlier one in the maps: an address in both complaint and unsub ends as unsubscribed. It must
  // agree with the order of BlockReason, where the smaller value wins.
  const std::pair<std::string, BlockReason> lists[] = {{"complaint", BlockReason::complaint},
                                                       {"bounce", BlockReason::bounced},
                                                       {unsub_kind(unsub.value_or("")), BlockReason::unsubscribed}};
  auto st = TRY(cache(conn.prepare("SELECT email_key FROM entries WHERE kind = ?1")));
  for (const auto& [kind, reason] : lists) {
    st.reset();
    st.bind(1, kind);
    while (TRY(cache(st.step()))) {
      std::string key = st.text(0);
      // Plain addresses and whole domains are found by key, while patterns are tried one by one.
      // *@mail.test is filed as the domain mail.test; *@*.test has a second star and stays a
      // pattern.
      if (key.find('*') == std::string::npos) keys.addresses[key] = reason;
      else if (key.starts_with("*@") && key.find('*', 1) == std::string::npos) keys.domains[key.substr(2)] = reason;
      else keys.patterns.emplace_back(std::move(key), reason);
    }
  }
  // lookup_block_reason relies on this order, strongest first, to stop early.
  std::stable_sort(keys.patterns.begin(), keys.patterns.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  return std::optional<BlockKeys>(std::move(keys));
}

// Gives the strongest reason the lists hold for an address, whichever way it was matched. The
// verification's answer counts only when no list names the address. The argument must already be
// in email_key form, as the stored keys are.
std::optional<BlockReason> lookup_block_reason(const BlockKeys& keys, std::string_view email_key) {
  std::optional<BlockReason> r;
  const std::string key(email_key);
  if (auto it = keys.addresses.find(key); it != keys.addresses.end()) r = it->second;
  if (auto at = key.rfind('@'); at != std::string::npos && !keys.domains.empty())
    if (auto it = keys.domains.find(key.substr(at + 1)); it != keys.domains.end()) r = r ? std::min(*r, it->second) : it->second;
  if (r == BlockReason::unsubscribed) return r;
  // An address already found as bounced can still become unsubscribed through a pattern, but is
  // not tested against the bounced patterns.
  for (const auto& [pattern, reason] : keys.patterns) {
    if (r && reason >= *r) break;  // sorted: nothing stronger is left
    if (matches_pattern(pattern, key)) return reason;
  }
  if (r) return r;
  if (keys.unroutable.contains(key)) return BlockReason::unroutable;
  return std::nullopt;
}

// Complaint and unroutable share one text, so the two cannot be told apart from the result.
std::optional<std::string> block_reason_of(std::optional<BlockReason> reason) {
  if (!reason) return std::nullopt;
  switch (*reason) {
    case BlockReason::unsubscribed: return "unsubscribed";
    case BlockReason::bounced: return "bounced";
    case BlockReason::complaint:
    case BlockReason::unroutable: return "redlist";
  }
  return std::nullopt;
}

// The keys are captured by reference, so they must outlive the returned function.
store::BlockVerdict store_verdict(const BlockKeys& keys) {
  return [&keys](std::string_view email_key) { return block_reason_of(lookup_block_reason(keys, email_key)); };
}

bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Whole-text glob with one back-tracking point, as "^" + escaped text with ".*" for "*" + "$".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] != '*' && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // star remembers the latest "*" and mark the text position after what it covers, which is
      // nothing at first.
      star = p++, mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching resumes behind it. For
      // *ab against aab, b fails on the second a, the star takes the first a, and ab then fits.
      p = star + 1, t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// ---------------------------------------------------------------- dates

std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text) {
  auto t = base::parse_date_time(text);
  if (!t) return std::nullopt;
  return t->utc.time_since_epoch().count();
}

std::optional<std::int64_t> paris_wall_clock_seconds(std::string_view text) {
  int y, mo, d, h, mi, s, n = 0;
  std::string t(text);
  // %n stores how many characters were read and is not counted in the 6. Comparing it with the
  // length refuses trailing text, such as a zone or a fraction.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 || std::size_t(n) != t.size())
    return std::nullopt;
  date::year_month_day ymd{date::year(y), date::month(unsigned(mo)), date::day(unsigned(d))};
  // ok() refuses a day the month does not have, such as 30 February; a leap second of 60 is
  // refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return from_paris_local(date::local_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
                          std::chrono::seconds(s));
}

// Gives 00:05 on the Paris day after the one that holds t. 2024-03-30 23:30 UTC is already 31
// March in Paris, so the result is 1 April, 00:05 there. Adding a local day instead of 86400
// seconds keeps the hour right across a clock change.
std::optional<std::int64_t> paris_next_day_0005(std::int64_t t) {
  const auto* zone = paris();
  if (!zone) return std::nullopt;
  auto local = zone->to_local(date::sys_seconds(std::chrono::seconds(t)));
  auto next = date::floor<date::days>(local) + date::days(1);
  return from_paris_local(date::local_seconds(next) + std::chrono::minutes(5));
}

}  // namespace ruvarivedo::blocklists
