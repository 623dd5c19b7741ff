/*
 * Talks to the account's Cloud space: it lists campaigns and folders, and creates, renames, moves
 * or deletes them through the web API. Paths given by callers are first brought to one form by
 * normalize_cloud_path, then the request is sent, and call() turns known server errors into French
 * messages. Listings take the reverse way: each JSON item is checked and classified by
 * read_cloud_entry, dropped if it doesn't fit, then sorted. No state is kept between calls, so
 * each listing or search asks the server again.
 */
#include "campaign/cloud/cloud_space.hpp"

#include <algorithm>
#include <charconv>

#include <date/tz.h>
#include <fmt/format.h>
#include <unicode/utf8.h>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::cloud {
namespace {

using json = nlohmann::json;

// Compares from the end and folds only the ASCII letters A to Z, which is enough for file
// extensions: "Promo.EMAILING" ends with ".emailing". A tail longer than the text is refused
// first, because the subtraction below would wrap around.
bool ends_with_nocase(std::string_view text, std::string_view tail) {
  if (tail.size() > text.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  return std::equal(text.begin(), text.end(), tail.begin(), tail.end(), [](char a, char b) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    return low(a) == low(b);
  });
}

// A member read as text: a number in its shortest decimal form, a text unchanged, else "".
std::string member_text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // Unsigned is tested before integer because the JSON library counts an unsigned number as an
  // integer too; read as int64, a value above the signed maximum would come out wrong.
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number_float()) return fmt::format("{}", it->get<double>());
  return {};
}

// Gives 0 for whatever isn't a plain decimal number that fits 64 bits, so 0 means either an empty
// file or an unreadable size. "+42" gives 42, while "-1", "12.5" and "1e+20" give 0.
std::uint64_t read_size(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // The digits are checked up front because from_chars accepts neither the plus sign removed above
  // nor an empty text, and would stop quietly at the first foreign character.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

// A name that may stand for a file or folder of its own: a server name never carries a
// separator, a control character or invalid UTF-8 into anything built from it.
bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (!base::is_valid_utf8(name)) return false;
  // The bytes must be read as unsigned: where char is signed, the bytes of an accented letter,
  // such as C3 A9 for "é", would be negative, fall under 0x20 and get the name refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

// Wraps each API request so that a failure leaves with its message already translated; a success
// passes through untouched.
Result<json> call(Result<json> r) {
  if (!r) return std::unexpected(cloud_error_message(std::move(r.error())));
  return r;
}

}  // namespace

Result<std::string> normalize_cloud_path(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  // The test is <= so that an empty path, or one ending in a separator, still gets a last, empty
  // piece, which is skipped; the step past the end then stops the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = store::trim_unicode_space(path.substr(start, end - start));
    if (piece == "." || piece == "..") return std::unexpected(cmd_error("Dossier du Cloud invalide."));
    if (!piece.empty()) {
      out += '/';
      out += piece;
    }
    start = end + 1;
  }
  return out.empty() ? std::string("/") : out;
}

// Reads a stamp YYYYMMDDhhmmss as Paris wall-clock time and adds the offset valid at that moment:
// "20240715103000" gives "2024-07-15T10:30:00+02:00", and the same hour in January gets "+01:00".
// What follows the 14 digits is ignored. A malformed or impossible stamp gives nullopt.
std::optional<std::string> paris_stamp_rfc3339(std::string_view stamp) {
  if (stamp.size() < 14) return std::nullopt;
  std::string_view digits = stamp.substr(0, 14);
  // The 14 bytes must be whole characters: the next byte may not continue a sequence.
  if (stamp.size() > 14 && (static_cast<unsigned char>(stamp[14]) & 0xC0) == 0x80) return std::nullopt;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (digits[i] - '0');
    return v;
  };
  using namespace std::chrono;
  const date::year_month_day ymd{date::year(num(0, 4)), date::month(unsigned(num(4, 2))), date::day(unsigned(num(6, 2)))};
  const int h = num(8, 2), mi = num(10, 2), s = num(12, 2);
  // ymd.ok() refuses dates such as 30 February, which would otherwise reach the zone lookup as a
  // day that doesn't exist.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const date::time_zone* zone = nullptr;
  // locate_zone throws when the time zone database is absent or lacks the zone; the stamp is then
  // merely left unconverted and the listing goes on.
  try {
    zone = date::locate_zone("Europe/Paris");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto local = date::local_seconds(date::local_days(ymd)) + hours(h) + minutes(mi) + seconds(s);
  const auto info = zone->get_info(local);
  seconds offset;
  // The remaining case is an hour skipped in spring, such as 02:30 on 31 March 2024: it matches no
  // real instant, so no offset can be given.
  if (info.result == date::local_info::unique || info.result == date::local_info::ambiguous)
    offset = info.first.offset;  // twice in autumn: the earlier instant, still in summer time
  else
    return std::nullopt;
  // Offset in minutes, from which sign, hours and minutes are written apart: 7200 seconds give
  // 120, hence "+02:00".
  const long off_min = long(offset.count() / 60);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", num(0, 4), num(4, 2), num(6, 2), h, mi, s,
                     off_min < 0 ? '-' : '+', std::abs(off_min) / 60, std::abs(off_min) % 60);
}

// Returns nullopt for an item that should not be listed, so one odd item never fails the whole
// listing. The name and a known kind are required; size, path and stamp may be missing or
// malformed.
std::optional<CloudEntry> read_cloud_entry(const json& value, const std::string& listed_folder) {
  if (!value.is_object()) return std::nullopt;
  auto n = value.find("name");
  if (n == value.end() || !n->is_string()) return std::nullopt;
  std::string name = n->get<std::string>();
  if (!plain_name(name)) return std::nullopt;
  std::string kind;
  auto type = value.find("type");
  // The folder test comes first, so a folder keeps its kind whatever its name: one called
  // "tmp.old" is listed, whereas a file "tmp.a.ruvarivedo" is dropped.
  if (type != value.end() && type->is_string() && *type == "dir") {
    kind = "dir";
  } else if (name.starts_with("tmp.")) {
    return std::nullopt;
  } else if (ends_with_nocase(name, ".ruvarivedo")) {
    kind = "campaign";
  } else if (ends_with_nocase(name, ".emailing")) {
    kind = "legacy";
  } else {
    return std::nullopt;
  }
  // The folder asked for is the fallback when the item has no text path, or one that
  // normalize_cloud_path refuses.
  std::string folder = listed_folder;
  if (auto p = value.find("path"); p != value.end() && p->is_string())
    if (auto normal = normalize_cloud_path(p->get<std::string>())) folder = *normal;
  std::string modified = member_text(value, "modify");
  // Must be computed before modified is moved into the entry below. The raw text is kept beside
  // it, so a stamp that can't be converted is still available.
  auto modified_at = paris_stamp_rfc3339(modified);
  return CloudEntry{.name = std::move(name),
                    .folder = std::move(folder),
                    .kind = std::move(kind),
                    .size = read_size(member_text(value, "size")),
                    .modified = std::move(modified),
                    .modifiedAt = std::move(modified_at)};
}

// Carries over the server's raw modified text, not the converted modifiedAt.
CloudRef make_cloud_ref(const CloudEntry& entry, std::string account) {
  CloudRef ref = store::new_cloud_ref(std::move(account), entry.folder, entry.name);
  ref.size = entry.size;
  ref.modified = entry.modified;
  return ref;
}

// Folders come first, then names in lower-case order; names that differ only by case keep the
// server's order. An answer that isn't an array gives an empty list, not an error.
std::vector<CloudEntry> sorted_entries(const json& answer, const std::string& folder) {
  std::vector<CloudEntry> out;
  if (!answer.is_array()) return out;
  for (const auto& v : answer)
    if (auto e = read_cloud_entry(v, folder)) out.push_back(std::move(*e));
  std::vector<std::pair<std::string, std::size_t>> keys;
  std::vector<std::size_t> order(out.size());
  std::vector<std::string> lower(out.size());
  // Lower-cased names are computed once here instead of at each comparison, and the sort moves
  // indexes, so lower[i] goes on matching out[i].
  for (std::size_t i = 0; i < out.size(); ++i) order[i] = i, lower[i] = store::unicode_lower(out[i].name);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool da = out[a].kind == "dir", db = out[b].kind == "dir";
    if (da != db) return da;
    return lower[a] < lower[b];
  });
  std::vector<CloudEntry> sorted;
  sorted.reserve(out.size());
  // Entries may be moved out only now that sorting is over, since the comparison reads their kind;
  // each index occurs once in order.
  for (auto i : order) sorted.push_back(std::move(out[i]));
  return sorted;
}

Result<std::vector<CloudEntry>> cloud_list_campaigns(const account::ApiAccess& api, std::string_view path) {
  const std::string folder = TRY(normalize_cloud_path(path));
  auto answer = TRY(call(account::api_get(api, "/cloud/campaigns", {{"path", folder}, {"recursive", "false"}})));
  return sorted_entries(answer, folder);
}

// Asks for the whole tree in one recursive request and returns full normalized paths. The root is
// put in by hand, so the list is never empty on success, and it sorts first because the other
// paths begin with its slash.
Result<std::vector<std::string>> cloud_list_folders(const account::ApiAccess& api) {
  auto answer = TRY(call(account::api_get(api, "/cloud/campaignsfolders", {{"path", "/"}, {"recursive", "true"}})));
  std::vector<std::string> paths{"/"};
  if (answer.is_array())
    for (const auto& v : answer) {
      if (!v.is_object() || !v.contains("name") || !v["name"].is_string() || !v.contains("path") ||
          !v["path"].is_string())
        continue;
      const std::string name = v["name"].get<std::string>();
      if (!plain_name(name)) continue;
      // The join may double the slash, which normalizing repairs: "/" and "Clients" give
      // "//Clients", then "/Clients". A path it refuses is skipped without failing the list.
      if (auto p = normalize_cloud_path(v["path"].get<std::string>() + "/" + name)) paths.push_back(std::move(*p));
    }
  std::vector<std::string> lower;
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) order[i] = i, lower.push_back(store::unicode_lower(paths[i]));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lower[a] < lower[b]; });
  std::vector<std::string> out;
  // A path equal to the one just kept is dropped: "/Clients" twice in a row is returned once.
  for (auto i : order)
    if (out.empty() || out.back() != paths[i]) out.push_back(paths[i]);
  return out;
}

Result<json> cloud_space(const account::ApiAccess& api) { return call(account::api_get(api, "/cloud/space")); }

// Looks in one folder only and compares the name exactly, case included. Not found is a success
// holding an empty optional; an error means the folder could not be listed, so callers must tell
// the two apart.
Result<std::optional<CloudEntry>> find_cloud_campaign(const account::ApiAccess& api, std::string_view path,
                                                      std::string_view name) {
  auto entries = TRY(cloud_list_campaigns(api, path));
  for (auto& e : entries)
    if (e.kind != "dir" && e.name == name) return std::optional<CloudEntry>(std::move(e));
  return std::optional<CloudEntry>();
}

// Name and parent are both checked before the request, so a refusal leaves the Cloud unchanged.
// The returned name is the one sent to the server, which callers should use rather than their own
// argument.
Result<std::string> cloud_folder_create(const account::ApiAccess& api, std::string_view parent, std::string_view name) {
  std::string checked = TRY(store::check_cloud_name(name, "", true));
  const std::string path = TRY(normalize_cloud_path(parent));
  TRY(call(account::api_post(api, "/cloud/campaignsfolders", {{"path", path}, {"foldername", checked}})));
  return checked;
}

// Only the new name is checked; the current one goes out as given, since it has to designate a
// folder that already exists.
Result<std::string> cloud_folder_rename(const account::ApiAccess& api, std::string_view parent, std::string_view name,
                                        std::string_view new_name) {
  std::string checked = TRY(store::check_cloud_name(new_name, "", true));
  const std::string path = TRY(normalize_cloud_path(parent));
  TRY(call(account::api_post(api, "/cloud/campaignsfolders/rename",
                             {{"path", path}, {"foldername", std::string(name)}, {"newname", checked}})));
  return checked;
}

Result<void> cloud_folder_delete(const account::ApiAccess& api, std::string_view parent, std::string_view name) {
  const std::string path = TRY(normalize_cloud_path(parent));
  TRY(call(account::api_delete(api, "/cloud/campaignsfolders", {{"path", path}, {"foldername", std::string(name)}})));
  return {};
}

Result<std::string> cloud_campaign_rename(const account::ApiAccess& api, std::string_view folder, std::string_view name,
                                          std::string_view new_name) {
  // The extension follows the current name, so renaming keeps a campaign in its format:
  // "Promo.EMAILING" is checked against the legacy extension, other names against the campaign
  // one.
  const std::string_view ext = ends_with_nocase(name, ".emailing") ? legacy_extension : store::campaign_extension;
  std::string checked = TRY(store::check_cloud_name(new_name, ext, true));
  const std::string path = TRY(normalize_cloud_path(folder));
  TRY(call(account::api_post(api, "/cloud/campaign/rename",
                             {{"path", path}, {"filename", std::string(name)}, {"newname", checked}})));
  return checked;
}

Result<std::string> cloud_campaign_move(const account::ApiAccess& api, std::string_view folder, std::string_view name,
                                        std::string_view target) {
  const std::string path = TRY(normalize_cloud_path(folder));
  // A blank target must be stopped here, because normalize_cloud_path would turn it into "/" and
  // the campaign would move to the root unasked. An explicit "/" is still accepted.
  if (store::trim_unicode_space(target).empty())
    return std::unexpected(cmd_error("Choisissez le dossier où déplacer la campagne."));
  const std::string to = TRY(normalize_cloud_path(target));
  TRY(call(account::api_post(api, "/cloud/campaign/move", {{"path", path}, {"filename", std::string(name)}, {"target", to}})));
  // The normalized target is returned, so it has the same form as the folders in listings.
  return to;
}

Result<void> cloud_campaign_delete(const account::ApiAccess& api, std::string_view folder, std::string_view name) {
  const std::string path = TRY(normalize_cloud_path(folder));
  TRY(call(account::api_delete(api, "/cloud/campaign", {{"path", path}, {"filename", std::string(name)}})));
  return {};
}

// Only errors of kind message are translated; other kinds come back as they are. The server's text
// is searched for each fragment, case included, and an unknown message is returned unchanged.
CmdError cloud_error_message(CmdError error) {
  if (error.kind != ErrorKind::message) return error;
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"Not enough empty space",
       "Espace Cloud insuffisant : supprimez d'anciennes campagnes ou fichiers du Cloud, ou contactez-nous pour "
       "l'agrandir."},
      {"File already exists", "Une campagne porte déjà ce nom dans ce dossier."},
      {"already exists", "Ce nom est déjà pris dans ce dossier."},
      {"is not empty", "Ce dossier n'est pas vide : déplacez ou supprimez d'abord les campagnes qu'il contient."},
      {"Invalid path", "Ce dossier n'existe plus dans le Cloud (supprimé ou renommé ailleurs)."},
      {"doesn't exist", "Cette campagne n'est plus dans le Cloud (supprimée ou renommée ailleurs)."},
      {"No such file", "Cette campagne n'est plus dans le Cloud (supprimée ou renommée ailleurs)."},
      {"Invalid campaign file name", "Le Cloud refuse ce nom de campagne."},
      {"Invalid file name", "Le Cloud refuse ce nom."},
      {"Invalid post file", "Le Cloud n'a pas reçu la campagne : elle est peut-être trop volumineuse (100 Mo au plus)."},
      {"No FTP", "Le Cloud n'est pas activé sur ce compte : contactez-nous."},
  };
  // The first match wins, so order in the table matters: "File already exists" contains "already
  // exists" and has to stand before it, or a campaign clash would get the more general wording.
  for (const auto& [server, ours] : table)
    if (error.message.find(server) != std::string::npos) return cmd_error(ours);
  return error;
}

}  // namespace ruvarivedo::cloud
