#include "options/server_url.hpp"

#include <curl/curl.h>

#include <memory>

#include "i18n/text.hpp"

namespace ruvarivedo::options {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string part(CURLU* u, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, 0) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<ServerUrl> check_server_url(std::string_view address, std::string_view what) {
  std::string label = i18n::translate_owned(what);
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  std::string trimmed(trim(address));
  if (trimmed.empty() || curl_url_set(u.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(
        cmd_error("Adresse {what} invalide : {raw}", {{"what", label}, {"raw", std::string(address)}}));
  ServerUrl out{part(u.get(), CURLUPART_SCHEME), part(u.get(), CURLUPART_HOST), part(u.get(), CURLUPART_URL)};
  for (auto& c : out.scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : out.host) c = char(std::tolower(static_cast<unsigned char>(c)));
  bool loopback = out.host == "localhost" || out.host == "127.0.0.1" || out.host == "[::1]";
  if (out.scheme == "https" || (out.scheme == "http" && loopback)) return out;
  return std::unexpected(cmd_error("L'adresse {what} doit commencer par https:// (elle reçoit vos identifiants).",
                                   {{"what", label}}));
}

}  // namespace ruvarivedo::options
