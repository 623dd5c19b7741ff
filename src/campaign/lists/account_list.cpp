/*
 * Copies a contact list from the web API into a source table. The list's description is fetched
 * first, because its fields fix the headers; the contacts then follow page by page, each row
 * filling the same columns in the same order. Any failed request ends the import with its error,
 * and the rows gathered so far are discarded.
 */
#include "campaign/lists/account_list.hpp"

#include "base/try.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using json = nlohmann::json;

struct ListField {
  std::string key;
  std::string label;
};

// A missing member and a JSON null both give an empty cell. Numbers, arrays and objects are
// written as JSON, so 12 becomes "12".
std::string value_text(const json* v) {
  if (!v || v->is_null()) return {};
  if (v->is_boolean()) return v->get<bool>() ? "oui" : "non";
  if (v->is_string()) return v->get<std::string>();
  return v->dump();
}

// Builds the columns after the e-mail, base fields first. Entries of an unexpected shape are
// passed over, so an odd description yields fewer columns, not an error.
std::vector<ListField> list_fields(const json& list) {
  std::vector<ListField> fields;
  if (!list.is_object()) return fields;
  if (auto base = list.find("BaseFields"); base != list.end() && base->is_array()) {
    for (const auto& e : *base) {
      std::string key;
      // An entry may be a bare string or an object with a "key". Keys other than the four below
      // add no column.
      if (e.is_string()) key = e.get<std::string>();
      else if (e.is_object() && e.contains("key") && e["key"].is_string()) key = e["key"].get<std::string>();
      if (key == "firstName") fields.push_back({key, "Prénom"});
      else if (key == "lastName") fields.push_back({key, "Nom"});
      else if (key == "phone") fields.push_back({key, "Téléphone"});
      else if (key == "trackingConsent") fields.push_back({key, "Consentement suivi"});
    }
  }
  if (auto extra = list.find("ExtraFields"); extra != list.end() && extra->is_array()) {
    for (const auto& e : *extra) {
      if (e.is_string()) {
        fields.push_back({e.get<std::string>(), e.get<std::string>()});
      } else if (e.is_object()) {
        auto k = e.find("key");
        if (k == e.end() || !k->is_string() || k->get_ref<const std::string&>().empty()) continue;
        auto l = e.find("label");
        // A missing or empty label falls back to the key: {"key":"city","label":""} gives a column
        // headed "city".
        std::string label = l != e.end() && l->is_string() && !l->get_ref<const std::string&>().empty()
                                ? l->get<std::string>()
                                : k->get<std::string>();
        fields.push_back({k->get<std::string>(), std::move(label)});
      }
    }
  }
  return fields;
}

}  // namespace

Result<store::SourceTable> fetch_account_list(const account::ApiAccess& api, std::int64_t list_id,
                                              AccountListLimits limits) {
  const std::string id = std::to_string(list_id);
  auto list = TRY(account::api_get(api, "/lists/" + id, {{"withTypes", "true"}}));
  store::SourceTable table;
  table.rows.spill_past();
  if (list.is_object() && list.contains("ListName") && list["ListName"].is_string())
    table.label = i18n::user_message("Liste « {n} »", {{"n", list["ListName"].get<std::string>()}});
  else
    table.label = i18n::user_message("Liste {list_id}", {{"list_id", id}});
  const auto fields = list_fields(list);
  // The e-mail must stay the first header, since each row writes its e-mail cell before the
  // others.
  table.headers.push_back("e-mail");
  for (const auto& f : fields) table.headers.push_back(f.label);

  json previous;
  bool has_previous = false;
  for (std::int64_t offset = 0;; offset += limits.page) {
    auto page = TRY(account::api_get(api, "/lists/" + id + "/contacts",
                                 {{"limit", std::to_string(limits.page)}, {"offset", std::to_string(offset)}}));
    // A service that ignored the offset would send the same full page each time. Comparing with
    // the previous page stops that at the second request, before its rows are added.
    if (has_previous && page.is_array() && !page.empty() && page == previous)
      return std::unexpected(cmd_error("L'API renvoie la même page de contacts en boucle : import interrompu."));
    // Taken now because the page is moved away before the end-of-list test. A reply that is not an
    // array counts as 0 and ends the loop.
    std::size_t count = page.is_array() ? page.size() : 0;
    // A list of exactly the cap ends with a full last page: only contacts past it refuse it.
    if (offset >= limits.cap) {
      // With the default limits, 2,000,000 contacts fill 400 pages and the 401st request comes
      // back empty, which ends the import normally. One more contact would refuse the list.
      if (count == 0) break;
      return std::unexpected(cmd_error("Liste trop volumineuse pour être importée (plus de 2 millions de contacts)."));
    }
    if (page.is_array()) {
      for (const auto& contact : page) {
        // A contact that is not an object still gets a full row of empty cells, so the rows keep
        // the width of the headers.
        table.rows.begin_row();
        const bool object = contact.is_object();
        auto member = [&](const std::string& key) -> const json* {
          if (!object) return nullptr;
          auto it = contact.find(key);
          return it == contact.end() ? nullptr : &*it;
        };
        table.rows.add_cell(value_text(member("email")));
        for (const auto& f : fields) table.rows.add_cell(value_text(member(f.key)));
      }
    }
    previous = std::move(page);
    has_previous = true;
    // A short page is the last one. A list that is an exact multiple of the page size takes one
    // more request, answered by an empty page.
    if (count < static_cast<std::size_t>(limits.page)) break;
  }
  return table;
}

}  // namespace ruvarivedo::lists
