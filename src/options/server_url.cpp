/*
 * Decides whether an address may be used as a server that receives credentials. The text is
 * trimmed, its scheme is looked at by hand, then curl's URL parser splits and normalises it, and
 * the scheme and host it gives back decide. The caller receives the normalised parts, or one of
 * two messages: the address is invalid, or it must start with https.
 */
#include "options/server_url.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "base/ascii_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::options {
namespace {

struct ServerUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// curl allocates the part and it is freed here once copied; a part that cannot be had comes back
// empty.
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

// The scheme the text names ("mailto" in "mailto:a@b.fr"), lower-cased, or empty when it names none.
std::string scheme_of(std::string_view s) {
  auto colon = s.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme += char(std::tolower(c));
  }
  return scheme;
}

}  // namespace

Result<ServerUrl> check_server_url(std::string_view address, std::string_view what) {
  std::string label = i18n::translate_owned(what);
  std::unique_ptr<CURLU, ServerUrlFree> u(curl_url());
  std::string trimmed(trim(address));
  auto must_be_https = [&] {
    return std::unexpected(cmd_error("L'adresse {what} doit commencer par https:// (elle reçoit vos identifiants).",
                                     {{"what", label}}));
  };
  // Schemes without "//" (mailto:, data:, javascript: ...) are addresses all the same, only not
  // ones that may receive credentials.
  if (auto scheme = scheme_of(trimmed); !scheme.empty() && scheme != "http" && scheme != "https") return must_be_https();
  if (trimmed.empty() || curl_url_set(u.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(
        cmd_error("Adresse {what} invalide : {raw}", {{"what", label}, {"raw", std::string(address)}}));
  ServerUrl out{part(u.get(), CURLUPART_SCHEME), part(u.get(), CURLUPART_HOST), part(u.get(), CURLUPART_URL)};
  out.scheme = base::lower_ascii(out.scheme);
  out.host = base::lower_ascii(out.host);
  // Whole-host comparison: "localhost.example.fr" over http does not pass.
  bool loopback = out.host == "localhost" || out.host == "127.0.0.1" || out.host == "[::1]";
  if (out.scheme == "https" || (out.scheme == "http" && loopback)) return out;
  return must_be_https();
}

}  // namespace ruvarivedo::options
