#include "campaign/connectors/woocommerce.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <variant>

#include "base/ascii_case.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/connectors/item_page.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/repeated_page.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

constexpr std::uint32_t woo_max_pages = 5000;

struct AddressField {
  std::string_view label, key;
};
constexpr std::array<AddressField, 9> address_fields = {{{"Prénom", "first_name"},
                                                          {"Nom", "last_name"},
                                                          {"Société", "company"},
                                                          {"Adresse 1", "address_1"},
                                                          {"Adresse 2", "address_2"},
                                                          {"CP", "postcode"},
                                                          {"Ville", "city"},
                                                          {"Pays", "country"},
                                                          {"Téléphone", "phone"}}};

struct Page {
  std::string body;  // read item by item once the answer is known to be a page
  std::optional<std::uint32_t> total_pages;
};
struct Refused {};
using Outcome = std::variant<Page, Refused, std::string>;

Outcome woocommerce_get(const options::HttpClient& client, std::string url, std::string_view key,
                        std::string_view secret, bool keys_in_address) {
  options::HttpRequest request;
  request.headers.emplace_back("Accept", "application/json");
  if (keys_in_address)
    url = with_query(url, {{"consumer_key", std::string(key)}, {"consumer_secret", std::string(secret)}});
  else
    request.headers.emplace_back("Authorization", basic_authorization(key, secret));
  request.url = url;
  auto r = send_connector_request(client, std::move(request));
  if (!r) return service_unreachable("Site", r.error(), url);
  if (r->status >= 200 && r->status <= 299) {
    return Page{std::move(r->body), header_page_count(r->header("X-WP-TotalPages"))};
  }
  if (r->status == 401 || r->status == 403) return Refused{};
  if (r->status == 404)
    return i18n::user_message(
        "API WooCommerce introuvable à cette adresse : vérifiez l'adresse du site, et dans WordPress, Réglages > Permaliens, "
        "un autre réglage que « Simple ».");
  return i18n::user_message("Le site a répondu par une erreur (HTTP {status}).", {{"status", std::to_string(r->status)}});
}

// One thread kept for the whole reading fetches the pages in turn over the kept connection. Page
// n + 1 is asked for once the reader has called for page n and page n says there is a next one:
// the same pages as fetching it then from the reader, but the fetcher goes on at once instead of
// waiting for the reader to wake up, and no thread is started per page.
class PagesAhead {
 public:
  using Fetch = std::function<Outcome(std::uint32_t)>;
  using HasNext = std::function<bool(std::uint32_t, const Outcome&)>;
  PagesAhead(Fetch fetch, HasNext has_next)
      : fetch_(std::move(fetch)), has_next_(std::move(has_next)), worker_([this](std::stop_token stop) { run(stop); }) {}
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;
  ~PagesAhead() {
    {
      std::lock_guard lock(mutex_);
      worker_.request_stop();
    }
    wake_.notify_all();
  }

  // Page n (the one after the last taken, or the one the reader fetched itself), once fetched.
  Outcome take(std::uint32_t n) {
    std::unique_lock lock(mutex_);
    called_ = n;
    allowed_ = std::max(allowed_, n);
    wake_.notify_all();
    ready_.wait(lock, [&] { return done_ && done_->number == n; });
    Fetched page = std::move(*done_);
    done_.reset();
    if (page.has_next) allowed_ = std::max(allowed_, n + 1);
    wake_.notify_all();
    if (page.failure) std::rethrow_exception(page.failure);
    return std::move(page.outcome);
  }

  // Page n is fetched beside the reader (after the reader had to fetch the one before again itself).
  void ask(std::uint32_t n) {
    {
      std::lock_guard lock(mutex_);
      allowed_ = std::max(allowed_, n);
    }
    wake_.notify_all();
  }

 private:
  struct Fetched {
    std::uint32_t number = 0;
    Outcome outcome;
    std::exception_ptr failure;
    bool has_next = false;
  };
  void run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    for (std::uint32_t n = 1;; ++n) {
      wake_.wait(lock, [&] { return stop.stop_requested() || n <= allowed_; });
      if (stop.stop_requested()) return;
      lock.unlock();
      Fetched fetched{n, Refused{}, nullptr, false};
      try {
        fetched.outcome = fetch_(n);
        fetched.has_next = has_next_(n, fetched.outcome);
      } catch (...) {
        fetched.failure = std::current_exception();
      }
      lock.lock();
      wake_.wait(lock, [&] { return stop.stop_requested() || !done_; });
      if (stop.stop_requested()) return;
      // The reader already called for this page: it takes it as soon as it wakes, and would ask
      // for the next one then.
      if (fetched.has_next && called_ == n) allowed_ = std::max(allowed_, n + 1);
      done_ = std::move(fetched);
      ready_.notify_all();
    }
  }

  Fetch fetch_;
  HasNext has_next_;
  std::mutex mutex_;
  std::condition_variable wake_, ready_;
  std::uint32_t allowed_ = 0;  // the fetcher may go up to this page
  std::uint32_t called_ = 0;   // the page the reader last called for
  std::optional<Fetched> done_;
  std::jthread worker_;  // last: stopped and joined before the members it uses go
};

bool meta_kept(const json& customer, const std::string& filter, bool keep) {
  if (filter.empty()) return true;
  const json* meta = json_get(customer, "meta_data");
  bool match = meta && store::unicode_lower(meta->dump(-1, ' ', false, json::error_handler_t::replace)).find(filter) !=
                           std::string::npos;
  return match == keep;
}

std::string refused_message() {
  return i18n::user_message(
      "WooCommerce refuse l'accès : vérifiez les clés d'API (WooCommerce > Réglages > Avancé > API REST, droits en lecture).");
}

}  // namespace

std::expected<std::string, std::string> check_site_url(std::string_view site) {
  std::string s(base::trim_unicode_space(site));
  if (s.empty()) return std::unexpected(i18n::user_message("Indiquez l'adresse de votre site WordPress."));
  if (s.find("://") == std::string::npos) s = "https://" + s;
  if (!s.ends_with('/')) s += '/';
  auto url = parse_absolute_url(s);
  auto origin = url ? url_origin(*url) : std::nullopt;
  if (!url || !origin) return std::unexpected(i18n::user_message("Adresse du site invalide."));
  if (origin->scheme == "https" || origin->host == "127.0.0.1" || origin->host == "localhost") return *url;
  return std::unexpected(i18n::user_message("L'adresse du site doit être en https:// : les clés d'API y circulent."));
}

namespace {

std::expected<StagedTable, std::string> woocommerce_stage_read(std::string_view site, std::string_view key_text,
                                                          std::string_view secret_text, const WoocommerceOptions& options) {
  auto base_url = TRY(check_site_url(site));
  const std::string key(base::trim_unicode_space(key_text)), secret(base::trim_unicode_space(secret_text));
  if (key.empty() || secret.empty())
    return std::unexpected(i18n::user_message("Indiquez la clé client et la clé secrète de l'API WooCommerce."));
  // They travel in the query once Basic is refused: no message or log line may show them.
  options::remember_secret(key);
  options::remember_secret(secret);
  auto client = TRY(connector_http_client(60));
  const std::string endpoint = *resolve_url(base_url, "wp-json/wc/v3/customers");

  const std::string filter = store::unicode_lower(base::trim_unicode_space(options.metaFilter));
  StagedTable table;
  table.rows.spill_past();
  table.label = "WooCommerce";
  table.headers = {"e-mail", "ID_Woo", "Prénom", "Nom", "Date_creation", "Role"};
  std::vector<std::string_view> prefixes;
  if (options.billing) prefixes.push_back("Facturation_");
  if (options.shipping) prefixes.push_back("Livraison_");
  for (auto prefix : prefixes)
    for (const auto& f : address_fields) table.headers.push_back(std::string(prefix) + std::string(f.label));

  // Customers are turned into rows as each is read: only the members read below are built, and
  // only the cells are kept, never the page's JSON.
  const std::array<std::string_view, 9> read_members = {"id", "email", "first_name", "last_name", "date_created",
                                                        "role", "billing", "shipping", "meta_data"};
  auto keep_member = [&](std::string_view name) {
    for (auto member : read_members)
      if (base::equal_ignoring_ascii_case(name, member)) return member != "meta_data" || !filter.empty();
    return false;
  };
  std::size_t read = 0;
  std::vector<std::string> cells;
  auto add_customer = [&](const json& c) {
    if (!meta_kept(c, filter, options.metaKeep)) return;
    cells.clear();
    cells.push_back(json_field_text(c, "id"));
    cells.push_back(json_field_text(c, "first_name"));
    cells.push_back(json_field_text(c, "last_name"));
    cells.push_back(leading_chars(json_field_text(c, "date_created"), 10));
    cells.push_back(json_field_text(c, "role"));
    static const json none = json::object();
    const json* billing = json_get(c, "billing");
    const json* shipping = json_get(c, "shipping");
    if (options.billing)
      for (const auto& f : address_fields) cells.push_back(json_field_text(billing ? *billing : none, f.key));
    if (options.shipping)
      for (const auto& f : address_fields) cells.push_back(json_field_text(shipping ? *shipping : none, f.key));
    std::unordered_set<std::string> taken;
    for (std::string candidate : {json_field_text(c, "email"), billing ? json_field_text(*billing, "email") : std::string(),
                                  shipping ? json_field_text(*shipping, "email") : std::string()}) {
      if (candidate.empty() || !taken.insert(store::unicode_lower(candidate)).second) continue;
      table.rows.begin_row();
      table.rows.add_cell(candidate);
      for (const auto& cell : cells) table.rows.add_cell(cell);
    }
  };

  std::atomic<bool> keys_in_address = false;
  auto page_url = [&](std::uint32_t n) {
    return with_query(endpoint, {{"role", "all"}, {"per_page", "100"}, {"page", std::to_string(n)}});
  };
  auto has_next = [](std::uint32_t n, const Outcome& outcome) {
    const auto* page = std::get_if<Page>(&outcome);
    return page && page->total_pages && n < *page->total_pages && n < woo_max_pages;
  };
  RepeatedPage repeat;
  StagedGrowth growth;
  // The next page is fetched while this one is read, once the site has said that there is one:
  // the reading of the pages runs beside their transfer instead of after it.
  PagesAhead pages([&](std::uint32_t n) { return woocommerce_get(client, page_url(n), key, secret, keys_in_address); },
                   has_next);
  for (std::uint32_t page_number = 1;; ++page_number) {
    if (page_number > woo_max_pages) return std::unexpected(i18n::user_message("Le site renvoie des pages sans fin : lecture arrêtée."));
    Outcome outcome = pages.take(page_number);
    if (std::holds_alternative<Refused>(outcome)) {
      if (keys_in_address) return std::unexpected(refused_message());
      options::log_line("WooCommerce : authentification Basic refusée, clés passées dans l'adresse");
      outcome = woocommerce_get(client, page_url(page_number), key, secret, true);
      if (std::holds_alternative<Refused>(outcome)) return std::unexpected(refused_message());
      keys_in_address = true;
      if (has_next(page_number, outcome)) pages.ask(page_number + 1);
    }
    if (auto* message = std::get_if<std::string>(&outcome)) return std::unexpected(std::move(*message));
    auto& page = std::get<Page>(outcome);
    // A page found unreadable, unexpected or repeated once read stops the whole reading: the
    // rows its first customers gave are dropped with the table.
    const ItemPage items = read_item_page(page.body, keep_member, add_customer);
    page.body = std::string();
    if (items.kind == ItemPage::Kind::Unreadable)
      return std::unexpected(i18n::user_message("Réponse du site illisible : est-ce bien l'adresse d'un site WooCommerce ?"));
    if (items.kind == ItemPage::Kind::NotItems)
      return std::unexpected(i18n::user_message("Réponse du site inattendue (une liste de clients était attendue)."));
    if (repeat.same_as_last(items.digest, items.count))
      return std::unexpected(i18n::user_message("Le site renvoie la même page plusieurs fois : lecture arrêtée."));
    read += items.count;
    if (auto fault = growth.past_limits(table)) return std::unexpected(std::move(*fault));
    if (items.count == 0 || (page.total_pages && page_number >= *page.total_pages)) break;
  }
  options::log_line("WooCommerce : " + std::to_string(read) + " client(s) lu(s)");
  if (table.rows.empty()) return std::unexpected(i18n::user_message("Aucun client avec une adresse e-mail à importer."));
  return table;
}

}  // namespace

std::expected<StagedTable, std::string> woocommerce_stage(std::string_view site, std::string_view key_text,
                                                          std::string_view secret_text, const WoocommerceOptions& options) {
  return memory_guarded("WooCommerce", [&] { return woocommerce_stage_read(site, key_text, secret_text, options); });
}

}  // namespace ruvarivedo::connectors
