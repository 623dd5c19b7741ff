/*
 * Keeps the link between the recipient list and its source, and prepares that source to be read
 * again. When a connector is linked, split_stage_secrets cuts secret-like entries out of its
 * arguments; at an update, fill_stage_credentials puts them back from the saved details.
 * check_source_owner compares the origin with the choices recorded by remember_source, and
 * check_sync_mapping turns stored header names into column positions. The taking out and the
 * putting back share is_secret_argument, so a change to its words affects both.
 */
#include "campaign/lists/list_source.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "base/ascii_case.hpp"
#include "base/try.hpp"
#include "campaign/store/file/chosen_here.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using json = nlohmann::json;

// The arguments that say which server (or account of a service) a source targets, in this order.
constexpr std::array<std::string_view, 9> server_fields = {"site", "shop", "url", "host", "port", "database", "user", "tls", "accountId"};

// What an outside source's stage reads, shown with the server when the user is asked to trust it.
constexpr std::array<std::string_view, 3> read_fields = {"table", "query", "filter"};

// Takes every secret-like entry and `save` out of an object, and out of the objects and arrays
// inside it: a key nested where we did not expect one must not reach the campaign file either.
void strip_secrets(json& value, std::set<std::string>& names) {
  // erase returns the next entry, so the iterator advances by itself only for a kept entry. A
  // secret-like key goes with everything under it, and its name, not its value, is noted; `save`
  // goes without being noted.
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      if (is_secret_argument(it.key())) {
        names.insert(it.key());
        it = value.erase(it);
      } else if (it.key() == "save") {
        it = value.erase(it);
      } else {
        strip_secrets(*it, names);
        ++it;
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) strip_secrets(item, names);
  }
}

// The object a details argument names inside the arguments, or the arguments themselves.
json* details_object(json& args, const std::optional<std::string>& details) {
  // A null result means there is no object to work on; each caller decides whether that is an
  // error.
  if (!details) return args.is_object() ? &args : nullptr;
  if (!args.is_object()) return nullptr;
  auto it = args.find(*details);
  if (it == args.end() || !it->is_object()) return nullptr;
  return &*it;
}
const json* details_object(const json& args, const std::optional<std::string>& details) {
  // Casting const away holds because the other overload only looks entries up with find, which
  // inserts nothing; it must stay that way.
  return details_object(const_cast<json&>(args), details);
}

// A server field as compared: a text trimmed, without trailing slashes, lower-cased; any other
// value as its compact JSON.
std::string server_value(const json& v) {
  // A port stored as the text "3306" and one stored as the number 3306 both give 3306, so they
  // compare equal. "Shop//" gives "shop".
  if (!v.is_string()) return v.dump();
  std::string_view s = store::trim_unicode_space(v.get_ref<const std::string&>());
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return store::unicode_lower(s);
}

// Headers match trimmed, A to Z without regard to case, every other character exactly.
bool same_header(std::string_view a, std::string_view b) {
  a = store::trim_unicode_space(a);
  b = store::trim_unicode_space(b);
  return base::equal_ignoring_ascii_case(a, b);
}

}  // namespace

Result<std::optional<records::ListSource>> read_list_source(store::sqlite::Connection& conn) {
  auto stored = TRY(store::get_setting(conn, "listSource"));
  if (!stored) return std::optional<records::ListSource>{};
  // A setting that no longer parses counts as no link, so the list can be linked again; only a
  // database failure is returned as an error.
  auto read = read_value<records::ListSource>(std::move(*stored));
  if (!read) return std::optional<records::ListSource>{};
  return std::optional<records::ListSource>{std::move(*read)};
}

Result<void> write_list_source(store::sqlite::Connection& conn, const std::optional<records::ListSource>& source) {
  if (source) return store::set_setting(conn, "listSource", write_value(*source));
  TRY(store::db(conn.run("DELETE FROM settings WHERE key = 'listSource'")));
  return {};
}

std::filesystem::path owner_id_folder(const std::filesystem::path& work_dir) {
  auto parent = work_dir.parent_path();
  // A relative path of one component, such as "work", has an empty parent: the folder itself is
  // used then.
  return parent.empty() ? work_dir : parent;
}

bool is_secret_argument(std::string_view name) {
  // The words match anywhere in the name: "apiKey" becomes "apikey" and matches "key", but so does
  // "keyboard".
  const std::string lower = store::unicode_lower(name);
  for (std::string_view word : {"key", "token", "secret", "pass"})
    if (lower.find(word) != std::string::npos) return true;  // "pass" covers "password"
  return false;
}

Result<records::OriginConnector> split_stage_secrets(std::string_view command, const json& args,
                                                     const CredentialsKind& kind) {
  // Works on a copy of the arguments, so the caller's own still hold the secrets and can run the
  // stage now.
  records::OriginConnector out{std::string(command), args, kind.service, {}};
  if (out.args.is_object() && kind.details) {
    auto it = out.args.find(*kind.details);
    // An absent or null details argument passes, since it holds nothing to take out.
    if (it != out.args.end() && !it->is_object() && !it->is_null())
      return std::unexpected(cmd_error("Cette source ne peut pas rester reliée : ses informations de connexion ne sont pas "
                                       "lisibles séparément."));
  }
  // The set also merges a name found at several depths into one entry.
  std::set<std::string> names;  // in byte order
  strip_secrets(out.args, names);
  out.secrets.assign(names.begin(), names.end());
  return out;
}

Result<json> fill_stage_credentials(std::string_view command, const json& stored, const json& saved,
                                    std::string_view label, const CredentialsKind& kind) {
  json args = stored;
  // This stage runs on its stored arguments alone: it must return before the check below, which
  // would refuse it when nothing is saved.
  if (command == "import_stage_list") return args;
  if (!saved.is_object())
    return std::unexpected(cmd_error(
        "Les informations de connexion de « {label} » ne sont pas enregistrées sur ce poste. Importez de nouveau depuis "
        "cette source en cochant « Enregistrer ces informations », puis relancez la mise à jour.",
        {{"label", std::string(label)}}));
  json* details = details_object(args, kind.details);
  if (!details) return std::unexpected(cmd_error("Paramètres de la source illisibles."));
  // The comparison comes before the loop that copies the secrets, so a mismatch returns while none
  // of them is in the arguments.
  for (std::string_view field : server_fields) {
    auto mine = details->find(field);
    auto theirs = saved.find(field);
    if (mine == details->end() || theirs == saved.end()) continue;
    if (server_value(*mine) != server_value(*theirs))
      return std::unexpected(cmd_error(
          "La source de cette liste vise un autre serveur que celui de vos informations de connexion enregistrées ({k}) : "
          "mise à jour refusée. Importez de nouveau depuis la bonne source.",
          {{"k", std::string(field)}}));
  }
  // Only secret-like entries are copied, so the other stored arguments keep their values. They are
  // taken from the top level of the saved details and replace an entry of the same name; a null
  // one is skipped.
  for (auto it = saved.begin(); it != saved.end(); ++it)
    if (is_secret_argument(it.key()) && !it->is_null()) (*details)[it.key()] = *it;
  return args;
}

std::string describe_list_source(const records::ListSource& source, const CredentialsKind& kind) {
  if (const auto* f = std::get_if<records::OriginFile>(&source.origin)) {
    // Picks the path out of whichever file source has one, at compile time, so a new source kind
    // with a `path` member is covered without a new case. The pointer refers into `source` and
    // lives as long as it does.
    const std::string* path = std::visit(
        [](const auto& s) -> const std::string* {
          if constexpr (requires { s.path; }) return &s.path;
          return nullptr;
        },
        f->source);
    if (!path || std::holds_alternative<records::SourceStaged>(f->source) ||
        std::holds_alternative<records::SourcePaste>(f->source))
      return i18n::translate_owned("une source inconnue");
    return i18n::user_message("le fichier {path}", {{"path", *path}});
  }
  // std::get throws on another alternative: this line relies on an origin being either a file or a
  // connector.
  const auto& c = std::get<records::OriginConnector>(source.origin);
  std::string place;
  if (const json* details = details_object(c.args, kind.details))
    for (std::string_view field : server_fields) {
      auto it = details->find(field);
      // Only texts are shown, so a port stored as a number does not appear. The order is that of
      // server_fields, whatever the order of the arguments.
      if (it == details->end() || !it->is_string()) continue;
      if (!place.empty()) place += ", ";
      place += std::string(field) + " " + it->get<std::string>();
    }
  // What the stage will read there: the user trusting the file must see a query before it runs.
  if (c.args.is_object())
    for (std::string_view field : read_fields) {
      auto it = c.args.find(field);
      if (it == c.args.end() || !it->is_string() || store::trim_unicode_space(it->get_ref<const std::string&>()).empty())
        continue;
      if (!place.empty()) place += ", ";
      place += std::string(field) + " " + it->get<std::string>();
    }
  if (place.empty()) return i18n::user_message("le connecteur {connector}", {{"connector", kind.service}});
  return i18n::user_message("le connecteur {connector} ({place})", {{"connector", kind.service}, {"place", place}});
}

// With the headers "Nom", "E-mail", "Ville" and a mapping of "e-mail" to the address and "ville"
// to column 7, the result is email 1 and the pair (2, 7). Only the address is required; consent
// stays unset when no entry targets it.
Result<SyncMapping> check_sync_mapping(const std::vector<std::string>& headers,
                                       const std::vector<std::pair<std::string, records::ImportTarget>>& mapping,
                                       const std::unordered_set<std::int64_t>& column_ids) {
  SyncMapping out;
  std::optional<std::size_t> email;
  for (const auto& [header, target] : mapping) {
    // Skipped before the header is looked up: a column that was ignored may vanish from the source
    // without stopping the update.
    if (std::holds_alternative<records::TargetIgnore>(target) || std::holds_alternative<records::TargetNewColumn>(target))
      continue;
    std::optional<std::size_t> at;
    // The first matching header wins when the source repeats a name.
    for (std::size_t i = 0; i < headers.size() && !at; ++i)
      if (same_header(headers[i], header)) at = i;
    if (!at)
      return std::unexpected(cmd_error(
          "La source n'a plus la colonne « {h} » : importez-la de nouveau pour refaire la correspondance.", {{"h", header}}));
    // A later address or consent entry replaces an earlier one. A user column whose id is no
    // longer known is dropped without an error, though its header still had to be found.
    if (std::holds_alternative<records::TargetEmail>(target)) email = *at;
    else if (std::holds_alternative<records::TargetConsent>(target)) out.consent = *at;
    else if (const auto* col = std::get_if<records::TargetColumn>(&target); col && column_ids.contains(col->id))
      out.pairs.emplace_back(*at, col->id);
  }
  if (!email) return std::unexpected(cmd_error("La correspondance ne désigne plus la colonne des adresses e-mail."));
  out.email = *email;
  return out;
}

namespace {
// What is read again: the file and its options, or the stage and its arguments.
std::string source_choice(const records::ListSource& source) { return write_value(source.origin).dump(); }
}  // namespace

// The record is keyed by the origin alone: a new mapping or synchronisation date keeps it valid,
// while another path, option or argument makes it a different source. check_source_owner must
// build its key the same way.
Result<void> remember_source(store::sqlite::Connection& conn, const records::ListSource& source) {
  return store::remember_chosen(conn, store::ChoiceKind::source, source_choice(source));
}

Result<void> check_source_owner(store::sqlite::Connection& conn, records::ListSource& source, bool trust,
                                const std::string& this_machine, const CredentialsKind& kind) {
  if (TRY(store::chosen_here(conn, store::ChoiceKind::source, source_choice(source)))) return {};
  if (!trust)
    return std::unexpected(CmdError{"SOURCE_FOREIGN:" + describe_list_source(source, kind), ErrorKind::source_foreign});
  // Changes only the record in memory; the caller has to store it and call remember_source for the
  // trust to last.
  source.owner = this_machine;
  return {};
}

}  // namespace ruvarivedo::lists
