/*
 * Reads an account's contact lists, or the contacts of one list, through paged JSON requests. An
 * import follows a fixed order: the list's fields, because they name the columns, then the
 * contacts, which are held aside, then the addresses of each blacklist, and last a join by
 * lower-cased address that gives or filters on the status. All these requests go through one
 * paging function, which stops on a repeated page or when the caller's check after a page returns
 * a message. Failures come back as translated messages.
 */
#include "campaign/connectors/sarbacane.hpp"

#include <unordered_map>

#include "base/ascii_case.hpp"
#include "base/percent_codec.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/connectors/emailing_services.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/kept_ids.hpp"
#include "campaign/connectors/repeated_page.hpp"
#include "campaign/connectors/service_hosts.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

// Both the limit asked for and the test for the last page: a page with fewer items ends the
// reading, so the two uses must keep the same number.
constexpr std::size_t sarbacane_page_size = 1000;

struct SarbacaneCredentials {
  std::string account_id, api_key;
  options::HttpClient client;
};

struct SarbacaneField {
  std::string id, caption;
};

// Path segment of each kind, then the status shown for it. The order ranks them: the first status
// found for an address is kept, so within one blacklist "Désabonné" wins over "En erreur", and
// that over "Plainte".
constexpr std::pair<std::string_view, std::string_view> sarbacane_blacklist_kinds[] = {
    {"unsubscribers", "Désabonné"}, {"bounces", "En erreur"}, {"complaints", "Plainte"}};

std::expected<SarbacaneCredentials, std::string> sarbacane_credentials(const json& creds, long timeout_s) {
  std::string account = json_field_text(creds, "accountId");
  std::string key = json_field_text(creds, "apiKey");
  if (account.empty() || key.empty())
    return std::unexpected(i18n::user_message("Indiquez l'identifiant du compte et la clé d'API Sarbacane."));
  // Registered before any request is made, so that masking covers the key from the first error
  // message on.
  options::remember_secret(key);
  auto client = TRY(connector_http_client(timeout_s));
  return SarbacaneCredentials{std::move(account), std::move(key), std::move(client)};
}

// Letters, digits, "-" and "_" only: the id goes into a request's path.
std::optional<std::string> sarbacane_list_id(std::string_view text) {
  // Only the blanks at both ends are forgiven: " ab-12 " gives "ab-12", while "ab/12" and "a b"
  // are refused.
  std::string_view id = base::trim_unicode_space(text);
  if (id.empty()) return std::nullopt;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return std::nullopt;
  return std::string(id);
}

// The items of every page: the answer itself when it is an array, else its `item_key` array.
std::expected<void, std::string> sarbacane_get_paged(const SarbacaneCredentials& c, const std::string& path,
                                                     std::string_view item_key, const std::function<void(json&&)>& take,
                                                     // may stop the reading with its message once a page is taken
                                                     const std::function<std::optional<std::string>()>& after_page = {}) {
  const std::string endpoint = service_base("sarbacane") + "/" + path;
  RepeatedPage repeat;
  return read_pages(i18n::user_message("Sarbacane renvoie des pages sans fin : lecture arrêtée."),
                    [&](std::size_t page) -> std::expected<bool, std::string> {
                      options::HttpRequest request;
                      // The offset counts items, not pages: page index 2 asks for
                      // offset=2000&limit=1000.
                      request.url = endpoint + "?offset=" + std::to_string(page * sarbacane_page_size) +
                                    "&limit=" + std::to_string(sarbacane_page_size);
                      request.headers = {{"accountId", c.account_id}, {"apiKey", c.api_key}};
                      auto body = TRY(service_get_json(c.client, std::move(request), "Sarbacane"));
                      // Points into `body`, or stays null when the answer has neither shape. Null
                      // counts as zero items, so such an answer ends the reading without an error.
                      json* items = nullptr;
                      if (body.is_array()) items = &body;
                      else if (auto it = body.is_object() ? body.find(item_key) : body.end(); it != body.end() && it->is_array())
                        items = &*it;
                      const std::size_t held = items ? items->size() : 0;
                      // Must come before the loop below: `take` gets each item as an rvalue and
                      // may empty it, which would change the digest.
                      if (items && repeat.same_as_last(*items)) return std::unexpected(repeated_page_message("Sarbacane"));
                      if (items)
                        for (auto& item : *items) take(std::move(item));
                      // Runs after an empty page too, and its message fails the whole reading,
                      // whatever was already taken.
                      if (after_page)
                        if (auto stop = after_page()) return std::unexpected(std::move(*stop));
                      // A page of exactly 1000 items calls for another request, as nothing tells
                      // that it was the last: 2000 contacts take three requests, the third one
                      // empty.
                      return held < sarbacane_page_size;
                    });
}

// An object's own `email` is tried before its other members, wherever it falls in key order, and
// is taken without the "@" test made on bare strings. When it is absent or empty, the search goes
// down into the members.
std::optional<std::string> sarbacane_email_in(const json& value, int depth) {
  // Bounds the recursion on a deeply nested answer; a branch past the cap counts as holding no
  // address.
  if (depth > json_text_depth_cap) return std::nullopt;
  if (value.is_object())
    if (std::string email = json_field_text(value, "email"); !email.empty()) return email;
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    // Ids, dates and other plain strings end here with nothing, and the caller's loop goes on to
    // the next sibling.
    if (s.find('@') == std::string::npos) return std::nullopt;
    return std::string(base::trim_unicode_space(s));
  }
  if (value.is_array() || value.is_object())  // an object's members come in key order
    for (const auto& item : value)
      if (auto found = sarbacane_email_in(item, depth + 1)) return found;
  return std::nullopt;
}

// Whether the caption, upper-cased, is exactly EMAIL or PHONE: the address and the phone have
// columns of their own. Only ASCII letters and the dotless i upper-case to those letters.
bool sarbacane_own_column(std::string_view caption) {
  std::string folded;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // These two bytes are the dotless i in UTF-8. The extra step over the second byte keeps it out
    // of `folded`, so a caption "emaıl" compares equal to "email".
    if (caption.substr(i).starts_with("\xC4\xB1")) {
      folded += 'i';
      ++i;
    } else {
      folded += caption[i];
    }
  }
  return base::equal_ignoring_ascii_case(folded, "email") || base::equal_ignoring_ascii_case(folded, "phone");
}

// The contact's row before its status is known: the address, the phone and the list's fields.
ContactRow sarbacane_contact_fields(const json& contact, const std::vector<SarbacaneField>& fields) {
  // The phone is the first pair in every row, then come the fields in the list's order. Which
  // pairs exist depends on `fields` alone, not on the contact: a missing value becomes an empty
  // string. The import relies on this when it puts values back by position.
  ContactRow row{json_field_text(contact, "email"), {{"Téléphone", json_field_text(contact, "phone")}}};
  for (const auto& f : fields) {
    if (f.id.empty() || sarbacane_own_column(f.caption)) continue;
    const json* value = json_get(contact, f.id);
    // A field without a caption uses its id as the column name.
    row.fields.emplace_back(f.caption.empty() ? f.id : f.caption, value ? json_value_text(*value) : std::string());
  }
  return row;
}

}  // namespace

std::optional<std::string> sarbacane_find_email(const json& value) { return sarbacane_email_in(value, 0); }

namespace {

std::expected<std::vector<records::CompetitorList>, std::string> sarbacane_read_lists(const json& creds) {
  auto c = TRY(sarbacane_credentials(creds, 60));
  std::vector<records::CompetitorList> out;
  PickListGrowth growth;
  TRY(sarbacane_get_paged(
      c, "lists", "lists",
      [&](json&& list) {
        std::string id = json_field_text(list, "id");
        // An entry without an id could not be asked for later, so it is not offered.
        if (id.empty()) return;
        out.push_back({std::move(id), json_field_text(list, "name"), json_count(json_get(list, "count"))});
        // Reads the texts back from the stored entry, because `id` was moved into it just above.
        growth.add({out.back().id, out.back().name});
      },
      [&] { return growth.past_limits("Sarbacane"); }));
  sort_lists_by_name(out);
  return out;
}

// The fields of a contact's row kept while the blacklists are not yet read: its address, then
// the values of its pairs (their names are the list's, the same for every contact).
std::vector<std::string_view> held_contact(const ContactRow& row) {
  // The views point into `row`, so they hold only while it is neither changed nor destroyed.
  std::vector<std::string_view> out{row.email};
  for (const auto& [name, value] : row.fields) out.push_back(value);
  return out;
}

std::expected<StagedTable, std::string> sarbacane_read_list(const json& creds, const std::string& list_id,
                                                            const std::string& list_name, bool all) {
  // Checked first, so that a malformed id fails before any client is built or request sent.
  const auto id = sarbacane_list_id(list_id);
  if (!id) return std::unexpected(i18n::user_message("Liste Sarbacane invalide."));
  auto c = TRY(sarbacane_credentials(creds, 120));
  const std::string list_path = "lists/" + percent_encode(*id);

  std::vector<SarbacaneField> fields;
  PickListGrowth field_growth;
  TRY(sarbacane_get_paged(
      c, list_path + "/fields", "fields",
      [&](json&& f) {
        fields.push_back({json_field_text(f, "id"), json_field_text(f, "caption")});
        field_growth.add({fields.back().id, fields.back().caption});
      },
      [&] { return field_growth.past_limits("Sarbacane"); }));
  // Each contact is held as it comes (in a scratch file past a few megabytes) until the
  // blacklists say its status; its row has the same names in the same order for every contact.
  const std::string label = list_label("Sarbacane", list_name);
  // An empty contact gives every column name with an empty value. This row is the template for the
  // final rows, so the names need not be held with each contact.
  const ContactRow names = sarbacane_contact_fields(json::object(), fields);
  HeldRecords held;
  ContactGrowth growth;
  std::vector<ContactRow> page;
  TRY(sarbacane_get_paged(
      c, list_path + "/contacts", "contacts",
      [&](json&& contact) {
        page.push_back(sarbacane_contact_fields(contact, fields));
        held.add(held_contact(page.back()));
      },
      [&]() -> std::optional<std::string> {
        // `page` and `growth` start afresh after each page; the reading as a whole is bounded by
        // the size of `held`. The verdict is kept in `stop` because the rows it is based on are
        // cleared before it is returned.
        auto stop = growth.past_limits(page, label);
        growth.restart();
        page.clear();
        if (stop) return stop;
        if (held.bytes() > reader_kept_bytes)
          return i18n::user_message("{service} renvoie une liste trop longue : lecture arrêtée.", {{"service", "Sarbacane"}});
        return std::nullopt;
      }));

  std::vector<std::string> blacklists;
  PickListGrowth blacklist_growth;
  TRY(sarbacane_get_paged(
      c, "blacklists", "blacklists",
      [&](json&& b) {
        std::string text = json_field_text(b, "id");
        // Counted before the id is checked, so refused ids also weigh on the limits.
        blacklist_growth.add({text});
        if (auto valid = sarbacane_list_id(text)) blacklists.push_back(std::move(*valid));
      },
      [&] { return blacklist_growth.past_limits("Sarbacane"); }));
  // The statuses are views of the constant table of kinds, which outlives this map.
  std::unordered_map<std::string, std::string_view> blacklisted;  // lower-cased address -> status
  // Each address kept costs its text and its place in the table, about 64 bytes.
  std::uint64_t blacklisted_bytes = 0;
  // One paged reading for each blacklist and kind: two blacklists make six readings.
  for (const auto& blacklist : blacklists)
    for (const auto& [kind, status] : sarbacane_blacklist_kinds) {
      TRY(sarbacane_get_paged(
          c, "blacklists/" + percent_encode(blacklist) + "/" + std::string(kind), "contacts",
          [&](json&& entry) {
            // The first status wins, and a repeated address adds nothing to the count. A new
            // address of 20 bytes counts for 84.
            if (auto email = sarbacane_find_email(entry))
              if (blacklisted.try_emplace(store::unicode_lower(*email), status).second) blacklisted_bytes += email->size() + 64;
          },
          [&]() -> std::optional<std::string> {
            // Contacts and blacklisted addresses share one budget: the contacts are all held by
            // now, so the addresses may use only what they left.
            if (blacklisted_bytes + held.bytes() <= reader_kept_bytes) return std::nullopt;
            return i18n::user_message("{service} renvoie une liste trop longue : lecture arrêtée.", {{"service", "Sarbacane"}});
          }));
    }
  options::log_line("Sarbacane : " + std::to_string(held.size()) + " contact(s) lu(s), " + std::to_string(blacklisted.size()) +
                    " adresse(s) en liste noire");

  ContactTable table(label);
  for (std::size_t r = 0; r < held.size(); ++r) {
    if (r % 4096 == 4095) held.drop_read_pages();  // each held contact is read once
    std::vector<std::string> cells = held.get(r);
    ContactRow row = names;
    // Undoes held_contact: cell 0 is the address and pair k comes from cell k + 1, so the phone,
    // pair 0, is in cell 1. Cells that are absent become empty strings.
    row.email = cells.empty() ? std::string() : std::move(cells[0]);
    for (std::size_t k = 0; k < row.fields.size(); ++k) row.fields[k].second = k + 1 < cells.size() ? std::move(cells[k + 1]) : "";
    // The address must be lower-cased by the same function as the map's keys, or differences of
    // case would hide a match.
    auto it = blacklisted.find(store::unicode_lower(row.email));
    if (it != blacklisted.end() && !all) continue;
    if (all) row.fields.emplace_back("Statut", it != blacklisted.end() ? std::string(it->second) : std::string("Abonné"));
    table.add(std::move(row));
  }
  StagedTable staged = std::move(table).take();
  // An empty result is an error. Without `all` the list may well hold contacts, every one of them
  // blacklisted, hence the two messages.
  if (staged.rows.empty())
    return std::unexpected(i18n::user_message(all ? "Aucun contact dans cette liste." : "Aucun abonné dans cette liste."));
  return staged;
}

}  // namespace

std::expected<std::vector<records::CompetitorList>, std::string> sarbacane_lists(const json& creds) {
  return memory_guarded("Sarbacane", [&] { return sarbacane_read_lists(creds); });
}

std::expected<StagedTable, std::string> sarbacane_import_list(const json& creds, const std::string& list_id,
                                                              const std::string& list_name, bool all) {
  // Parsing an answer throws std::bad_alloc when memory runs out (see parse_service_json), so the
  // whole reading is handed to the guard as a callable.
  return memory_guarded("Sarbacane", [&] { return sarbacane_read_list(creds, list_id, list_name, all); });
}

}  // namespace ruvarivedo::connectors
