/*
 * Reads the contact lists of an account, and builds one table from the contacts of a chosen list.
 * A list import walks three paged collections in a fixed order: recipients first, because their
 * ids decide which contacts are kept, then contacts, then the contacts' extra properties, joined
 * by id once the paging is over. One set of counts and one limit check run across the three
 * readings, so a reading stops at the page that goes too far. Both entry points run their reader
 * inside memory_guarded and report failure as a message for the user.
 */
#include "campaign/connectors/mailjet.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/try.hpp"
#include "campaign/connectors/emailing_services.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/kept_ids.hpp"
#include "campaign/connectors/repeated_page.hpp"
#include "campaign/connectors/service_hosts.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/connectors/staged_table.hpp"
#include "campaign/store/file/table_limits.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

// Sent as Limit and multiplied by the zero-based page number for Offset, so page 3 asks for items
// from 3000 on. The same number decides which page is the last, so the request and the end test
// must keep sharing it.
constexpr std::size_t mailjet_page_size = 1000;

struct MailjetCredentials {
  std::string api_key, secret_key;
  options::HttpClient client;
};

using MailjetPairs = std::vector<std::pair<std::string, std::string>>;

// Refuses an empty key or secret before a client is built. Both texts go to remember_secret before
// they are moved into the result, so they are registered before a first request is sent.
std::expected<MailjetCredentials, std::string> mailjet_credentials(const json& creds, long timeout_s) {
  std::string key = json_field_text(creds, "apiKey");
  std::string secret = json_field_text(creds, "secretKey");
  if (key.empty() || secret.empty())
    return std::unexpected(i18n::user_message("Indiquez la clé d'API et la clé secrète Mailjet (Compte > Clés API REST)."));
  options::remember_secret(key);
  options::remember_secret(secret);
  auto client = TRY(connector_http_client(timeout_s));
  return MailjetCredentials{std::move(key), std::move(secret), std::move(client)};
}

// The `Data` items of every page of the resource, each handed to `take` as it arrives; a page
// of fewer than 1000 items is the last. `after_page` may stop the reading with its message once
// a page is taken.
std::expected<void, std::string> mailjet_get_paged(const MailjetCredentials& c, std::string_view resource, const QueryPairs& extra,
                                                   const std::function<void(json&&)>& take,
                                                   const std::function<std::optional<std::string>()>& after_page) {
  const std::string endpoint = service_base("mailjet") + "/" + std::string(resource);
  const std::string authorization = basic_authorization(c.api_key, c.secret_key);
  RepeatedPage repeat;
  // The callback answers true to end the reading and false to go on. A collection of exactly 2000
  // items therefore takes three requests: two full pages, then an empty one.
  return read_pages(i18n::user_message("Mailjet renvoie des pages sans fin : lecture arrêtée."),
                    [&](std::size_t page) -> std::expected<bool, std::string> {
                      QueryPairs query = extra;
                      query.emplace_back("Limit", std::to_string(mailjet_page_size));
                      query.emplace_back("Offset", std::to_string(page * mailjet_page_size));
                      options::HttpRequest request;
                      request.url = with_query(endpoint, query);
                      request.headers = {{"Authorization", authorization}};
                      auto body = TRY(service_get_json(c.client, std::move(request), "Mailjet"));
                      std::size_t held = 0;
                      // A body that is no object, or that has no "Data" array, leaves held at 0:
                      // it hands over nothing and ends the reading like a short page.
                      if (auto items = body.is_object() ? body.find("Data") : body.end(); items != body.end() && items->is_array()) {
                        held = items->size();
                        // Compared before the loop below, which moves the items out and would
                        // leave nothing to compare.
                        if (repeat.same_as_last(*items)) return std::unexpected(repeated_page_message("Mailjet"));
                        for (auto& item : *items) take(std::move(item));
                      }
                      // Asked before the end test, so the last page is held to the limits too.
                      if (auto stop = after_page()) return std::unexpected(std::move(*stop));
                      return held < mailjet_page_size;
                    });
}

// Turns the "Data" array of one item into (name, value) pairs in the order received. An entry
// without "Value" keeps its name with an empty text, and an item without such an array gives no
// pairs.
MailjetPairs mailjet_data_pairs(const json& item) {
  MailjetPairs out;
  const json* data = json_get(item, "Data");
  if (!data || !data->is_array()) return out;
  for (const auto& entry : *data) {
    const json* value = json_get(entry, "Value");
    out.emplace_back(json_field_text(entry, "Name"), value ? json_value_text(*value) : std::string());
  }
  return out;
}

std::string mailjet_too_long() {
  return i18n::user_message("{service} renvoie une liste trop longue : lecture arrêtée.", {{"service", "Mailjet"}});
}

std::expected<std::vector<records::CompetitorList>, std::string> mailjet_read_lists(const json& creds) {
  auto c = TRY(mailjet_credentials(creds, 60));
  std::vector<records::CompetitorList> out;
  PickListGrowth growth;
  TRY(mailjet_get_paged(
      c, "contactslist", {},
      [&](json&& list) {
        // Only a real boolean true hides a list; an absent flag or one of another type leaves it
        // in.
        const json* deleted = json_get(list, "IsDeleted");
        if (deleted && deleted->is_boolean() && deleted->get<bool>()) return;
        std::string id = json_field_text(list, "ID");
        if (id.empty()) return;
        out.push_back({std::move(id), json_field_text(list, "Name"), json_count(json_get(list, "SubscriberCount"))});
        // The id was moved into the entry, so the texts are measured from the stored copy; the
        // total is checked when the page ends.
        growth.add({out.back().id, out.back().name});
      },
      [&] { return growth.past_limits("Mailjet"); }));
  sort_lists_by_name(out);
  return out;
}

std::expected<StagedTable, std::string> mailjet_read_list(const json& creds, const std::string& list_id,
                                                          const std::string& list_name, bool all) {
  // The filter is rebuilt from the parsed number, not from the caller's text, and a bad id is
  // refused before the credentials are read.
  const auto id = parse_list_number(list_id);
  if (!id) return std::unexpected(i18n::user_message("Liste Mailjet invalide."));
  auto c = TRY(mailjet_credentials(creds, 120));
  const QueryPairs of_list = {{"ContactsList", std::to_string(*id)}};

  // What the three readings keep is counted page by page against what the table may hold: a
  // service that pages without end stops there, not once every page is in.
  const std::string label = list_label("Mailjet", list_name);
  store::TableCounts counts;
  std::size_t recipients = 0;
  auto past_limits = [&]() -> std::optional<std::string> {
    // The same people come back in the recipient and contact readings, so the row count is the
    // larger of the two tallies, not their sum: 5000 recipients and 4800 contacts read count as
    // 5000 rows.
    counts.rows = std::max<std::uint64_t>(counts.rows, recipients);
    auto fault = store::counts_past_limits(counts);
    if (!fault) return std::nullopt;
    return staged_limit_message(label, std::move(*fault));
  };
  auto count_text = [&](std::string_view text) {
    counts.text_bytes += text.size();
    counts.long_cell = counts.long_cell || store::over_cell_chars(text);
    if (!text.empty()) ++counts.filled_cells;
  };

  // The recipients of the list, by contact id: 1 when unsubscribed. The ids themselves are what
  // a list of small rows costs, so they are counted too.
  IdIndex unsubscribed;
  TRY(mailjet_get_paged(
      c, "listrecipient", of_list,
      [&](json&& r) {
        ++recipients;
        const json* flag = json_get(r, "IsUnsubscribed");
        // A missing or non-boolean flag is stored as 0, so the recipient counts as subscribed.
        unsubscribed.assign(json_field_text(r, "ContactID"), flag && flag->is_boolean() && flag->get<bool>());
      },
      [&]() -> std::optional<std::string> {
        if (auto stop = past_limits()) return stop;
        if (unsubscribed.bytes() > reader_kept_bytes) return mailjet_too_long();
        return std::nullopt;
      }));
  // The contacts that give a row, held as they come (in a scratch file past a few megabytes)
  // until their data is read: id, address, name, status.
  HeldRecords contacts;
  std::size_t contacts_read = 0;
  TRY(mailjet_get_paged(
      c, "contact", of_list,
      [&](json&& k) {
        ++contacts_read;
        counts.rows = std::max<std::uint64_t>(counts.rows, contacts_read);
        const std::string contact_id = json_field_text(k, "ID");
        const std::string email = json_field_text(k, "Email"), name = json_field_text(k, "Name");
        // Counted ahead of the filters below, so a contact that ends up skipped weighs on the
        // limits as well.
        count_text(email);
        count_text(name);
        const auto flag = unsubscribed.find(contact_id);
        if (!flag) return;  // not a recipient of the list
        const bool out = *flag != 0;
        const json* excluded_flag = json_get(k, "IsExcludedFromCampaigns");
        const bool excluded = excluded_flag && excluded_flag->is_boolean() && excluded_flag->get<bool>();
        if ((out || excluded) && !all) return;
        // Unsubscribing takes precedence: a contact both unsubscribed and excluded reads
        // "Désabonné". Without `all` the status stays empty, as no "Statut" field is written then.
        const std::string_view status = !all ? "" : out ? "Désabonné" : excluded ? "Exclu des campagnes" : "Abonné";
        // The final loop reads these four texts back by position, so their order here must match
        // the indexes used there.
        contacts.add({contact_id, email, name, status});
      },
      [&]() -> std::optional<std::string> {
        if (auto stop = past_limits()) return stop;
        if (unsubscribed.bytes() + contacts.bytes() > reader_kept_bytes) return mailjet_too_long();
        return std::nullopt;
      }));
  unsubscribed = IdIndex();  // every contact held is a recipient
  // The contacts' data, held the same way: the later item of a contact wins.
  IdIndex data_of;
  HeldRecords data;
  std::unordered_set<std::string> names;  // the fields that have a value somewhere: the columns
  TRY(mailjet_get_paged(
      c, "contactdata", of_list,
      [&](json&& d) {
        MailjetPairs pairs = mailjet_data_pairs(d);
        std::vector<std::string_view> texts;
        for (const auto& [name, value] : pairs) {
          count_text(value);
          counts.long_cell = counts.long_cell || store::over_cell_chars(name);
          // The set stops growing one name past max_sheet_columns. That keeps it bounded while the
          // column count still ends up over the maximum.
          if (!value.empty() && names.size() <= store::max_sheet_columns) names.insert(name);
          // Names and values alternate in one flat record, which the final loop walks two by two.
          // The views point into pairs, which must stay unchanged until data.add has run.
          texts.push_back(name);
          texts.push_back(value);
        }
        // The three extra columns are the address, "Nom" and "Statut"; the last is counted even
        // when `all` is false.
        counts.columns = names.size() + 3;
        data_of.assign(json_field_text(d, "ContactID"), std::uint32_t(data.add(texts)));
      },
      [&]() -> std::optional<std::string> {
        if (auto stop = past_limits()) return stop;
        if (contacts.bytes() + data_of.bytes() + data.bytes() > reader_kept_bytes) return mailjet_too_long();
        return std::nullopt;
      }));
  options::log_line("Mailjet : " + std::to_string(recipients) + " inscrit(s), " + std::to_string(contacts_read) +
                    " contact(s) lu(s)");

  ContactTable table(label);
  for (std::size_t r = 0; r < contacts.size(); ++r) {
    std::vector<std::string> k = contacts.get(r);
    // Makes indexes 0 to 3 valid whatever the record gave back. The id in k[0] is not moved out,
    // because the lookup below still needs it.
    k.resize(4);
    ContactRow row{std::move(k[1]), {{"Nom", std::move(k[2])}}};
    // A contact without data keeps just its address and name, plus its status with `all`.
    if (auto at = data_of.find(k[0])) {
      std::vector<std::string> pairs = data.get(*at);
      for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) row.fields.emplace_back(std::move(pairs[i]), std::move(pairs[i + 1]));
    }
    if (all) row.fields.emplace_back("Statut", std::move(k[3]));
    table.add(std::move(row));
    // First true at r = 4095, then every 4096 rows, so the release does not run for each row.
    if (r % 4096 == 4095) contacts.drop_read_pages(), data.drop_read_pages();  // each is read once
  }
  StagedTable staged = std::move(table).take();
  if (staged.rows.empty())
    return std::unexpected(i18n::user_message(all ? "Aucun contact dans cette liste." : "Aucun abonné dans cette liste."));
  return staged;
}

}  // namespace

std::expected<std::vector<records::CompetitorList>, std::string> mailjet_lists(const json& creds) {
  return memory_guarded("Mailjet", [&] { return mailjet_read_lists(creds); });
}

std::expected<StagedTable, std::string> mailjet_import_list(const json& creds, const std::string& list_id,
                                                            const std::string& list_name, bool all) {
  return memory_guarded("Mailjet", [&] { return mailjet_read_list(creds, list_id, list_name, all); });
}

}  // namespace ruvarivedo::connectors
