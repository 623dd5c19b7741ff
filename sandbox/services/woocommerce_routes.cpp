// Stand-in of a WooCommerce shop's REST API (v3): GET {site}wp-json/wc/v3/customers with "page"
// and "per_page" (WordPress's default 10), the total number of pages in "X-WP-TotalPages", and the
// consumer key and secret either as HTTP Basic or as "consumer_key" / "consumer_secret" in the
// query. Data: {"key", "secret", "customers": [...] or "generate": N, "basic": false (a server
// that drops the Authorization header: only the query keys pass), "totalPages": "garbage" or
// false (no header)}.
#include <fmt/format.h>
#include <openssl/evp.h>

#include "../service.hpp"
#include "stand_in.hpp"

namespace sandbox::services {
namespace {

StandIn& woo_state() {
  static StandIn s;
  return s;
}

json generated_customer(std::size_t i) {
  json address = {{"first_name", fmt::format("Prénom {}", i)}, {"last_name", fmt::format("Nom {}", i)},
                  {"company", ""}, {"address_1", fmt::format("{} rue de la Paix", i)}, {"address_2", ""},
                  {"postcode", "75002"}, {"city", "Paris"}, {"country", "FR"}, {"phone", "0102030405"},
                  {"email", fmt::format("client{}@exemple.fr", i)}};
  return {{"id", i + 1}, {"email", fmt::format("client{}@exemple.fr", i)}, {"first_name", fmt::format("Prénom {}", i)},
          {"last_name", fmt::format("Nom {}", i)}, {"date_created", "2024-01-02T03:04:05"}, {"role", "customer"},
          {"username", fmt::format("client{}", i)}, {"billing", address}, {"shipping", address},
          {"meta_data", json::array()}};
}

// As WordPress writes it; the charset also keeps the sandbox's server from compressing a
// hundred pages a second with brotli, which no shop does.
void send_wp_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=UTF-8");
}

bool woo_authorised(const json& data, const httplib::Request& req) {
  const std::string key = data.value("key", ""), secret = data.value("secret", "");
  if (req.has_param("consumer_key"))
    return req.get_param_value("consumer_key") == key && req.get_param_value("consumer_secret") == secret;
  if (!data.value("basic", true)) return false;
  std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Basic ")) return false;
  auth.erase(0, 6);
  std::string plain(auth.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(plain.data()), reinterpret_cast<const unsigned char*>(auth.data()),
                          int(auth.size()));
  if (n < 0) return false;
  plain.resize(std::size_t(n));
  // The decoder counts the padding's zero bytes.
  while (auth.ends_with('=') && !plain.empty() && plain.back() == '\0') {
    plain.pop_back();
    auth.pop_back();
  }
  return plain == key + ":" + secret;
}

void add_woocommerce_routes(httplib::Server& http, Service&) {
  add_stand_in_control(http, woo_state(), "woocommerce");
  stand_in_get(http, woo_state(), R"(/(.*)wp-json/wc/v3/customers)", {"Accept", "Authorization"}, [](const httplib::Request& req, httplib::Response& res) {
    auto& s = woo_state();
    if (!woo_authorised(s.data, req))
      return send_wp_json(res, 401, {{"code", "woocommerce_rest_cannot_view"}, {"message", "Désolé, vous ne pouvez pas lister les ressources."},
                                  {"data", {{"status", 401}}}});
    std::size_t per_page = 10, page = 1;
    try {
      if (req.has_param("per_page")) per_page = std::stoul(req.get_param_value("per_page"));
      if (req.has_param("page")) page = std::stoul(req.get_param_value("page"));
    } catch (const std::exception&) {
      return send_wp_json(res, 400, {{"code", "rest_invalid_param"}});
    }
    if (per_page == 0 || per_page > 100 || page == 0) return send_wp_json(res, 400, {{"code", "rest_invalid_param"}});
    const json* customers = s.data.contains("customers") ? &s.data["customers"] : nullptr;
    const std::size_t total = customers ? customers->size() : s.data.value("generate", std::size_t(0));
    json out = json::array();
    for (std::size_t i = (page - 1) * per_page; i < total && i < page * per_page; ++i)
      out.push_back(customers ? (*customers)[i] : generated_customer(i));
    const json pages = s.data.value("totalPages", json(true));
    if (pages.is_string()) res.set_header("X-WP-TotalPages", pages.get<std::string>());
    else if (pages != json(false)) res.set_header("X-WP-TotalPages", std::to_string((total + per_page - 1) / per_page));
    res.set_header("X-WP-Total", std::to_string(total));
    send_wp_json(res, 200, out);
  });
}

const RouteFamily woocommerce_routes{"service-woocommerce", add_woocommerce_routes};

}  // namespace
}  // namespace sandbox::services
