// The API's link check: POST /api/tools/checklinks with a form field "html" answers one entry per
// distinct link of the message ({Link, IsFormatValid, IsLinkAccessible, Status}), as the real
// service does from the internet. The sandbox reaches only its own machine: a link on a loopback
// host (127.0.0.0/8, ::1, localhost) is really fetched; any other host answers as a site that
// refuses automatic checks (Status 999), which is what the service reports when it cannot tell.
#include <gumbo.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "service.hpp"

namespace sandbox {
namespace {

constexpr std::size_t checklinks_html_limit = 10 * 1024 * 1024;
constexpr std::size_t checklinks_link_limit = 200;
constexpr int checklinks_redirect_limit = 5;
constexpr std::size_t checklinks_parallel = 8;

// Every href of the message's a and area elements, in document order, without repeats.
void collect_hrefs(const GumboNode* node, std::vector<std::string>& out, std::set<std::string>& seen) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  const GumboElement& el = node->v.element;
  if (el.tag == GUMBO_TAG_A || el.tag == GUMBO_TAG_AREA)
    if (const GumboAttribute* href = gumbo_get_attribute(&el.attributes, "href")) {
      std::string link = href->value;
      while (!link.empty() && std::isspace(static_cast<unsigned char>(link.front()))) link.erase(0, 1);
      while (!link.empty() && std::isspace(static_cast<unsigned char>(link.back()))) link.pop_back();
      if (!link.empty() && seen.insert(link).second) out.push_back(link);
    }
  for (unsigned i = 0; i < el.children.length; ++i)
    collect_hrefs(static_cast<const GumboNode*>(el.children.data[i]), out, seen);
}

bool checklinks_scheme(const std::string& link, const char* scheme) {
  const std::size_t n = std::strlen(scheme);
  if (link.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(link[i])) != scheme[i]) return false;
  return true;
}

struct ParsedLink {
  std::string scheme, host;
};

std::optional<ParsedLink> parse_link(const std::string& link) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, link.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(u.get(), which, &text, 0) == CURLUE_OK && text) out = text;
    curl_free(text);
    return out;
  };
  ParsedLink p{part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
  if ((p.scheme != "http" && p.scheme != "https") || p.host.empty()) return std::nullopt;
  return p;
}

bool loopback_host(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// Reads and drops a page's body, up to 1 MiB: the status is all the check needs.
std::size_t discard_body(char*, std::size_t size, std::size_t n, void* seen) {
  auto& total = *static_cast<std::size_t*>(seen);
  total += size * n;
  return total > (1u << 20) ? 0 : size * n;
}

// The status of a loopback page after its redirects, each of which must stay on loopback too
// (0 when it does not answer at all, 999 when a redirect leaves the machine).
int fetch_status(std::string url) {
  for (int hop = 0; hop <= checklinks_redirect_limit; ++hop) {
    auto parsed = parse_link(url);
    if (!parsed) return 0;
    if (!loopback_host(parsed->host)) return 999;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return 0;
    std::size_t seen = 0;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 1000L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 3000L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &seen);
    CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) return 0;
    char* next = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &next);
    if (status < 300 || status >= 400 || !next) return int(status);
    url = next;
  }
  return 0;
}

json check_link(const std::string& link) {
  json entry = {{"Link", link}};
  // Merge tags and in-page anchors are filled or resolved per recipient: nothing to fetch.
  if (link.find("{{") != std::string::npos || link.front() == '#') {
    entry["IsFormatValid"] = true;
    entry["IsLinkAccessible"] = true;
    return entry;
  }
  auto parsed = parse_link(link);
  entry["IsFormatValid"] = parsed.has_value();
  if (!parsed) {
    entry["IsLinkAccessible"] = false;
    return entry;
  }
  if (!loopback_host(parsed->host)) {
    entry["IsLinkAccessible"] = false;
    entry["Status"] = 999;
    return entry;
  }
  const int status = fetch_status(link);
  entry["IsLinkAccessible"] = status >= 200 && status < 400;
  entry["Status"] = status;
  return entry;
}

void add_tools_routes(httplib::Server& http, Service& svc) {
  http.Post("/api/tools/checklinks", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    if (req.body.size() > checklinks_html_limit) return send_json(res, 413, {{"Reason", "TOO_LARGE"}});
    if (!req.has_param("html"))
      return send_json(res, 400, {{"Reason", "INVALID_PARAMETERS"},
                                  {"Message", req.get_param_value("lng") == "en" ? "The html field is missing."
                                                                                 : "Le champ html manque."}});
    const std::string html = req.get_param_value("html");
    GumboOutput* doc = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::vector<std::string> links;
    std::set<std::string> seen;
    collect_hrefs(doc->root, links, seen);
    gumbo_destroy_output(&kGumboDefaultOptions, doc);
    std::vector<std::string> web;
    for (auto& link : links)
      if (!checklinks_scheme(link, "mailto:") && !checklinks_scheme(link, "tel:") && !checklinks_scheme(link, "sms:") &&
          web.size() < checklinks_link_limit)
        web.push_back(std::move(link));  // mail and phone links are not web pages
    // A few fetches at a time, so that a message of slow pages stays within the client's patience.
    std::vector<json> entries(web.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < std::min<std::size_t>(checklinks_parallel, web.size()); ++w)
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < web.size(); i = next++) entries[i] = check_link(web[i]);
      });
    for (auto& t : workers) t.join();
    send_json(res, 200, json(std::move(entries)));
  });
}

const RouteFamily tools_routes{"tools", add_tools_routes};

}  // namespace
}  // namespace sandbox
