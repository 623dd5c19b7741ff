/*
 * Reads a Mailchimp account's audiences, or one audience's members as a staged table. Both readers
 * first turn the credentials into a connection, then pull whole collections through one paging
 * loop that hands over items as pages arrive and lets the caller stop on size after each page. For
 * an audience, the merge field definitions are read before the members, because they give the
 * columns their names. Failures travel back as messages through std::expected, so a partly read
 * collection is not returned.
 */
#include "campaign/connectors/mailchimp.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "base/percent_codec.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/repeated_page.hpp"
#include "campaign/connectors/service_hosts.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

constexpr std::size_t mailchimp_page_size = 1000;
// With 1000 items a page, reading stops with an error after ten million items.
constexpr std::size_t mailchimp_max_pages = 10000;

// A count: an integer that is not negative (a JSON 3.0 or -1 is none).
bool mailchimp_count(const json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }

std::string mailchimp_invalid_key() {
  return i18n::user_message("Clé d'API Mailchimp invalide : elle se termine par le serveur du compte (par exemple -us21).");
}

// Made by mailchimp_credentials once the key has passed its checks, then lent to every page
// request of one reading.
struct MailchimpConnection {
  std::string base;  // ends with "/3.0/"
  options::HttpClient client;
  std::string key;
};

// The host is the data centre's; a test's stand-in on the loopback takes the host's place and is
// given the code as the first segment of the path, so it still sees which one the key named.
std::string mailchimp_base(const std::string& dc) {
  const std::string stand_in = service_base("mailchimp");
  if (!stand_in.empty()) return stand_in + "/" + dc + "/3.0/";
  return "https://" + dc + ".api.mailchimp.com/3.0/";
}

std::expected<MailchimpConnection, std::string> mailchimp_credentials(const json& creds, long timeout_s) {
  std::string key = json_field_text(creds, "apiKey");
  if (key.empty()) return std::unexpected(i18n::user_message("Indiquez votre clé d'API Mailchimp (Profil > Extras > Clés API)."));
  // Registered with the secret mask before the key is parsed or sent.
  options::remember_secret(key);
  // Checked before it becomes part of a host name.
  auto dc = mailchimp_data_centre(key);
  if (!dc) return std::unexpected(mailchimp_invalid_key());
  std::string base = mailchimp_base(*dc);
  if (!parse_absolute_url(base)) return std::unexpected(mailchimp_invalid_key());
  auto client = TRY(connector_http_client(timeout_s));
  return MailchimpConnection{std::move(base), std::move(client), std::move(key)};
}

// Every page of one collection, each item handed to `take` as its page arrives; the number of
// items read. `after_page` may stop the reading with its message once a page is taken.
std::expected<std::size_t, std::string> mailchimp_get_paged(const MailchimpConnection& c, const std::string& path,
                                                            std::string_view collection, const QueryPairs& extra,
                                                            const std::function<void(json&&)>& take,
                                                            const std::function<std::optional<std::string>()>& after_page = {}) {
  std::size_t items = 0;
  RepeatedPage repeat;
  for (std::size_t page = 0;; ++page) {
    if (page >= mailchimp_max_pages) return std::unexpected(i18n::user_message("Mailchimp renvoie des pages sans fin : lecture arrêtée."));
    QueryPairs query = extra;
    query.emplace_back("count", std::to_string(mailchimp_page_size));
    query.emplace_back("offset", std::to_string(page * mailchimp_page_size));
    options::HttpRequest request;
    request.url = with_query(c.base + path, query);
    // Mailchimp's basic authentication takes the API key as the password; the user name may be
    // anything.
    request.headers = {{"Authorization", basic_authorization("ruvarivedo", c.key)}};
    auto body = TRY(service_get_json(c.client, std::move(request), "Mailchimp"));
    // `body` is a local, non-const value, so casting away const is allowed; it lets the items be
    // moved out below.
    json* list = const_cast<json*>(json_get(body, collection));
    // A missing collection, or one that is not an array, counts as an empty page: the reading ends
    // there without an error.
    const std::size_t size = list && list->is_array() ? list->size() : 0;
    // Compared before the items are moved out, while the list is still whole.
    if (size && repeat.same_as_last(*list)) return std::unexpected(repeated_page_message("Mailchimp"));
    const json* total = json_get(body, "total_items");
    // A short page is the last one. A full page is also the last when the total is reached: with
    // total_items at 2000, the second page ends the reading and no empty third one is requested.
    // Without a usable total, only a short page ends it.
    const bool finished = size < mailchimp_page_size ||
                          (total && mailchimp_count(*total) && (page + 1) * mailchimp_page_size >= total->get<std::uint64_t>());
    for (std::size_t i = 0; i < size; ++i) take(std::move((*list)[i]));
    // Checked once a page, so a limit may be passed by up to one page of items before the reading
    // stops.
    if (after_page)
      if (auto stop = after_page()) return std::unexpected(std::move(*stop));
    // Counts what the service sent, including items that `take` chose to drop.
    items += size;
    if (finished) return items;
  }
}

std::string_view mailchimp_status_label(std::string_view status) {
  if (status == "subscribed") return "Abonné";
  if (status == "unsubscribed") return "Désabonné";
  if (status == "cleaned") return "En erreur";
  if (status == "pending") return "En attente";
  if (status == "transactional") return "Transactionnel";
  if (status == "archived") return "Archivé";
  // Reached by a status not listed above, including a missing one, which json_field_text gives as
  // empty text.
  return "Inconnu";
}

// Checked before the id becomes a segment of the request path: ASCII letters and digits only, at
// least one.
bool mailchimp_list_id_ok(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
  });
}

}  // namespace

// Takes what follows the last dash: "abc-def-us21" gives "us21", while "abc-" or "abc-US21" gives
// nothing. Allowing only lower-case letters and digits keeps dots and slashes out of the host name
// built from it.
std::optional<std::string> mailchimp_data_centre(std::string_view key) {
  const auto dash = key.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view dc = key.substr(dash + 1);
  const bool ok = !dc.empty() && std::all_of(dc.begin(), dc.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
  });
  if (!ok) return std::nullopt;
  return std::string(dc);
}

// Keeps the order of the definitions, and an entry whose tag or name is missing stays with empty
// text; mailchimp_member_row handles the empty names.
MailchimpFieldNames mailchimp_field_names(const json& definitions) {
  MailchimpFieldNames out;
  if (!definitions.is_array()) return out;
  for (const auto& d : definitions) out.emplace_back(json_field_text(d, "tag"), json_field_text(d, "name"));
  return out;
}

// An audience without an id is dropped, as it could not be imported later. One without a valid
// member count is kept with no count, which is not the same as zero.
std::optional<records::CompetitorList> read_mailchimp_audience(const json& audience) {
  records::CompetitorList out{json_field_text(audience, "id"), json_field_text(audience, "name"), std::nullopt};
  if (out.id.empty()) return std::nullopt;
  if (const json* stats = json_get(audience, "stats"))
    if (const json* n = json_get(*stats, "member_count"); n && mailchimp_count(*n)) out.count = n->get<std::uint64_t>();
  return out;
}

std::optional<ContactRow> mailchimp_member_row(const json& member, bool all, const MailchimpFieldNames& names) {
  const std::string status = json_field_text(member, "status");
  // Applied here as well as in the members query, so the rule holds whatever the service returns.
  if (!all && status != "subscribed") return std::nullopt;
  ContactRow row;
  row.email = json_field_text(member, "email_address");
  if (const json* merge = json_get(member, "merge_fields"); merge && merge->is_object())
    // nlohmann keeps an object's keys in byte order: the tags come in ascending order.
    for (auto it = merge->begin(); it != merge->end(); ++it) {
      // The tag serves as column name unless a definition gives a name that is not empty: FNAME
      // defined as "Prénom" fills the column "Prénom". If a tag is defined twice, the first
      // definition wins.
      std::string name = it.key();
      auto def = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == it.key(); });
      if (def != names.end() && !def->second.empty()) name = def->second;
      // A structured field such as an address becomes one cell, its values joined: "1 rue Haute,
      // Lyon".
      row.fields.emplace_back(std::move(name), json_value_text(*it));
    }
  if (all) row.fields.emplace_back("Statut", mailchimp_status_label(status));
  return row;
}

namespace {

std::expected<std::vector<records::CompetitorList>, std::string> mailchimp_read_lists(const json& creds) {
  auto c = TRY(mailchimp_credentials(creds, 60));
  // Each lower-case name is worked out once and kept beside its entry, rather than at every
  // comparison of the sort.
  std::vector<std::pair<std::string, records::CompetitorList>> keyed;
  PickListGrowth growth;
  TRY(mailchimp_get_paged(
      c, "lists", "lists", {{"fields", "lists.id,lists.name,lists.stats.member_count,total_items"}},
      [&](json&& a) {
        if (auto entry = read_mailchimp_audience(a)) {
          std::string key = store::unicode_lower(entry->name);
          // Counted before the next line moves the key and the entry away.
          growth.add({entry->id, entry->name, key});
          keyed.emplace_back(std::move(key), std::move(*entry));
        }
      },
      [&] { return growth.past_limits("Mailchimp"); }));
  // Stable, so audiences whose names differ only by case keep the order in which the service sent
  // them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<records::CompetitorList> out;
  out.reserve(keyed.size());
  for (auto& [key, entry] : keyed) out.push_back(std::move(entry));
  return out;
}

}  // namespace

std::expected<std::vector<records::CompetitorList>, std::string> mailchimp_lists(const json& creds) {
  return memory_guarded("Mailchimp", [&] { return mailchimp_read_lists(creds); });
}

namespace {

std::expected<StagedTable, std::string> mailchimp_read_audience(const json& creds, const std::string& list_id,
                                                                const std::string& list_name, bool all) {
  const std::string id(base::trim_unicode_space(list_id));
  // Refused before the credentials are read or a request is made.
  if (!mailchimp_list_id_ok(id)) return std::unexpected(i18n::user_message("Audience Mailchimp invalide."));
  auto c = TRY(mailchimp_credentials(creds, 120));
  const std::string audience = "lists/" + percent_encode(id);

  // Only the tag and the name of each definition are kept, counted as a pick list's entries.
  json definitions = json::array();
  PickListGrowth defined;
  TRY(mailchimp_get_paged(
      c, audience + "/merge-fields", "merge_fields", {},
      [&](json&& d) {
        json kept = {{"tag", json_field_text(d, "tag")}, {"name", json_field_text(d, "name")}};
        defined.add({kept["tag"].get_ref<const std::string&>(), kept["name"].get_ref<const std::string&>()});
        definitions.push_back(std::move(kept));
      },
      [&] { return defined.past_limits("Mailchimp"); }));
  const MailchimpFieldNames names = mailchimp_field_names(definitions);
  // `names` holds its own copies of the texts, so the JSON can be freed before the members are
  // read.
  definitions = json();

  // total_items has to be asked for along with the member fields, since the paging loop uses it to
  // recognise a full last page.
  QueryPairs query = {{"fields", "members.email_address,members.status,members.merge_fields,total_items"}};
  if (!all) query.emplace_back("status", "subscribed");
  // Members become the table's rows page by page.
  ContactTable contacts("Mailchimp (" + std::string(base::trim_unicode_space(list_name)) + ")");
  StagedGrowth growth;
  auto read = TRY(mailchimp_get_paged(
      c, audience + "/members", "members", query,
      [&](json&& m) {
        // A member without an address gives no row but is still in `read`, so the logged number
        // can exceed the table's rows.
        if (auto row = mailchimp_member_row(m, all, names); row && !row->email.empty()) contacts.add(std::move(*row));
      },
      [&] { return growth.past_limits(contacts.table()); }));
  options::log_line("Mailchimp : " + std::to_string(read) + " membre(s) lu(s)");

  StagedTable table = std::move(contacts).take();
  // No rows means either that no member came back or that none had an address; the message depends
  // only on which members were asked for.
  if (table.rows.empty() && all) return std::unexpected(i18n::user_message("Aucun membre dans cette audience."));
  if (table.rows.empty()) return std::unexpected(i18n::user_message("Aucun abonné dans cette audience."));
  return table;
}

}  // namespace

std::expected<StagedTable, std::string> mailchimp_import_audience(const json& creds, const std::string& list_id,
                                                                  const std::string& list_name, bool all) {
  return memory_guarded("Mailchimp", [&] { return mailchimp_read_audience(creds, list_id, list_name, all); });
}

}  // namespace ruvarivedo::connectors
