/*
 * Reads the contact lists of an account, or the contacts of one list, page by page over HTTP, and
 * hands them back as list records or a staged table. Both public functions run their reader inside
 * memory_guarded. Each reader takes the key, builds a client and lets brevo_get_paged drive the
 * requests, while its callbacks fill containers that belong to that one call. A failure at any
 * step travels up as a user message through TRY, and the items gathered so far are dropped with
 * it.
 */
#include "campaign/connectors/brevo.hpp"

#include "base/try.hpp"
#include "campaign/connectors/emailing_services.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/repeated_page.hpp"
#include "campaign/connectors/service_hosts.hpp"
#include "campaign/connectors/service_http.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

std::expected<std::string, std::string> brevo_api_key(const json& creds) {
  std::string key = json_field_text(creds, "apiKey");
  // A missing key ends the call here, before a client is built or a request sent.
  if (key.empty()) return std::unexpected(i18n::user_message("Indiquez votre clé d'API Brevo (Paramètres > SMTP et API > Clés API)."));
  // Registered before the key is returned, so it is known as a secret before any request carries
  // it.
  options::remember_secret(key);
  return key;
}

// Pages of `page_size` items under `item_key`, each handed to `take` as it arrives. A page stops
// the reading when it is short or when the answer's `count` is reached.
std::expected<void, std::string> brevo_get_paged(const options::HttpClient& client, const std::string& key,
                                                 const std::string& path, std::string_view item_key, std::size_t page_size,
                                                 const std::function<void(json&&)>& take,
                                                 // may stop the reading with its message once a page is taken
                                                 const std::function<std::optional<std::string>()>& after_page = {}) {
  const std::string endpoint = service_base("brevo") + "/" + path;
  // Lives outside the page callback because it compares each page with the one before; every
  // reading starts with a fresh one.
  RepeatedPage repeat;
  return read_pages(i18n::user_message("Brevo renvoie des pages sans fin : lecture arrêtée."),
                    [&](std::size_t page) -> std::expected<bool, std::string> {
                      options::HttpRequest request;
                      // The offset counts items, not pages: at 500 a page, page 2 asks for
                      // offset=1000.
                      request.url = endpoint + "?limit=" + std::to_string(page_size) + "&offset=" + std::to_string(page * page_size);
                      request.headers = {{"api-key", key}};
                      auto body = TRY(service_get_json(client, std::move(request), "Brevo"));
                      // Stays 0 when the answer is no object or has no array under item_key. Such
                      // a page counts as short and ends the reading without an error.
                      std::size_t held = 0;
                      if (auto items = body.is_object() ? body.find(item_key) : body.end(); items != body.end() && items->is_array()) {
                        held = items->size();
                        // Must come before the loop below, which moves the items out and would
                        // leave nothing to compare. It also keeps a repeated page from being taken
                        // twice.
                        if (repeat.same_as_last(*items)) return std::unexpected(repeated_page_message("Brevo"));
                        for (auto& item : *items) take(std::move(item));
                      }
                      // Runs after the last page too, so a reading that ends on this page has
                      // still been checked.
                      if (after_page)
                        if (auto stop = after_page()) return std::unexpected(std::move(*stop));
                      const auto count = json_count(json_get(body, "count"));
                      // True ends the reading. With 500 a page and a count of 1000, page 1 gives 2
                      // * 500 >= 1000 and no empty third page is requested. Without a readable
                      // count, a full last page costs one more request, whose empty answer is
                      // short.
                      return held < page_size || (count && (page + 1) * page_size >= *count);
                    });
}

// A contact is unsubscribed when it is blacklisted as a whole or when list_id is among the lists
// it left; leaving another list does not count. Unless all is set, such a contact gives no row.
std::optional<ContactRow> brevo_contact_row(const json& contact, std::uint64_t list_id, bool all) {
  const json* blacklisted = json_get(contact, "emailBlacklisted");
  bool unsubscribed = blacklisted && blacklisted->is_boolean() && blacklisted->get<bool>();
  if (const json* lists = json_get(contact, "listUnsubscribed"); lists && lists->is_array())
    for (const auto& id : *lists)
      if (json_count(&id) == list_id) unsubscribed = true;
  if (unsubscribed && !all) return std::nullopt;
  ContactRow row{json_field_text(contact, "email"), {}};
  // Each attribute becomes a field under its own key; a contact without attributes still gives a
  // row with its address.
  if (const json* attributes = json_get(contact, "attributes"); attributes && attributes->is_object())
    for (auto it = attributes->begin(); it != attributes->end(); ++it) row.fields.emplace_back(it.key(), json_value_text(*it));
  if (all) row.fields.emplace_back("Statut", unsubscribed ? "Désabonné" : "Abonné");
  return row;
}

}  // namespace

namespace {

std::expected<std::vector<records::CompetitorList>, std::string> brevo_lists_read(const json& creds) {
  auto key = TRY(brevo_api_key(creds));
  auto client = TRY(connector_http_client(60));
  std::vector<records::CompetitorList> out;
  PickListGrowth growth;
  TRY(brevo_get_paged(
      client, key, "contacts/lists", "lists", 50,
      [&](json&& list) {
        std::string id = json_field_text(list, "id");
        // A list without an id could not be imported later, since the import needs its number.
        if (id.empty()) return;
        // The total is used only when uniqueSubscribers is absent: a value that is present but
        // unreadable does not fall back to it.
        const json* unique = json_get(list, "uniqueSubscribers");
        out.push_back({std::move(id), json_field_text(list, "name"),
                       unique ? json_count(unique) : json_count(json_get(list, "totalSubscribers"))});
        // Reads the strings back from the stored record because id has already been moved into it.
        growth.add({out.back().id, out.back().name});
      },
      [&] { return growth.past_limits("Brevo"); }));
  sort_lists_by_name(out);
  return out;
}

}  // namespace

std::expected<std::vector<records::CompetitorList>, std::string> brevo_lists(const json& creds) {
  return memory_guarded("Brevo", [&] { return brevo_lists_read(creds); });
}

namespace {

std::expected<StagedTable, std::string> brevo_import_list_read(const json& creds, const std::string& list_id,
                                                          const std::string& list_name, bool all) {
  auto key = TRY(brevo_api_key(creds));
  // The parsed number, not the caller's text, goes into the request path, and it is also what the
  // contacts' listUnsubscribed entries are compared with.
  const auto id = parse_list_number(list_id);
  if (!id) return std::unexpected(i18n::user_message("Liste Brevo invalide."));
  auto client = TRY(connector_http_client(120));
  ContactTable contacts(list_label("Brevo", list_name));
  StagedGrowth growth;
  std::size_t read_count = 0;
  TRY(brevo_get_paged(client, key, "contacts/lists/" + std::to_string(*id) + "/contacts", "contacts", 500,
                              [&](json&& contact) {
                                // Counts every contact received, including those brevo_contact_row
                                // leaves out, so the logged figure can exceed the rows of the
                                // table.
                                ++read_count;
                                if (auto row = brevo_contact_row(contact, *id, all)) contacts.add(std::move(*row));
                              },
                              [&] { return growth.past_limits(contacts.table()); }));
  options::log_line("Brevo : " + std::to_string(read_count) + " contact(s) lu(s)");
  // Empties the builder, so no contact may be added after this.
  StagedTable table = std::move(contacts).take();
  if (table.rows.empty())
    return std::unexpected(i18n::user_message(all ? "Aucun contact dans cette liste." : "Aucun abonné actif dans cette liste."));
  return table;
}

}  // namespace

std::expected<StagedTable, std::string> brevo_import_list(const json& creds, const std::string& list_id,
                                                          const std::string& list_name, bool all) {
  return memory_guarded("Brevo", [&] { return brevo_import_list_read(creds, list_id, list_name, all); });
}

}  // namespace ruvarivedo::connectors
