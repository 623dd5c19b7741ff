#include "options/secret_mask.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/percent_codec.hpp"

namespace ruvarivedo::options {
namespace {

constexpr std::size_t shortest_secret = 4;
// Tokens are renewed every few minutes: the old ones stay secret, but the list stays short.
constexpr std::size_t kept_secrets = 64;

// A part of a secret this long is as good as the secret to whoever reads it (half a token, its
// last 40 characters ...): every run of that many of its characters is masked too.
constexpr std::size_t fragment = 16;

std::mutex g_mutex;
std::deque<std::string> g_secrets;  // each secret, then its percent-encoded form when it differs
// Every run of `fragment` characters of the remembered secrets; the views point into g_secrets
// and are made again whenever it changes.
std::unordered_set<std::string_view> g_fragments;

void index_fragments() {
  g_fragments.clear();
  for (const auto& secret : g_secrets)
    for (std::size_t at = 0; at + fragment <= secret.size(); ++at)
      g_fragments.insert(std::string_view(secret).substr(at, fragment));
}

// Each stretch of the text made of runs of `fragment` secret characters becomes one mask.
std::string mask_fragments(std::string_view text) {
  std::vector<bool> secret(text.size(), false);
  bool any = false;
  for (std::size_t at = 0; at + fragment <= text.size(); ++at)
    if (g_fragments.contains(text.substr(at, fragment))) {
      std::fill(secret.begin() + std::ptrdiff_t(at), secret.begin() + std::ptrdiff_t(at + fragment), true);
      any = true;
    }
  if (!any) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!secret[i]) {
      out += text[i++];
      continue;
    }
    out += masked_secret;
    while (i < text.size() && secret[i]) ++i;
  }
  return out;
}

std::string percent_encoded(std::string_view text) { return percent_encode(text); }

void replace_all(std::string& text, std::string_view secret) {
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), masked_secret);
    at += masked_secret.size();
  }
}

}  // namespace

void remember_secret(std::string_view secret) {
  if (secret.size() < shortest_secret) return;
  std::lock_guard lock(g_mutex);
  auto add = [](std::string form) {
    auto it = std::find(g_secrets.begin(), g_secrets.end(), form);
    if (it != g_secrets.end()) g_secrets.erase(it);
    g_secrets.push_back(std::move(form));
  };
  add(std::string(secret));
  if (auto encoded = percent_encoded(secret); encoded != secret) add(std::move(encoded));
  while (g_secrets.size() > kept_secrets) g_secrets.pop_front();
  index_fragments();
}

std::string mask_secrets(std::string_view text) {
  std::lock_guard lock(g_mutex);
  if (g_secrets.empty()) return std::string(text);
  std::string out = mask_fragments(text);
  // Longest first, so that a secret holding another one is masked whole.
  std::vector<std::string_view> order(g_secrets.begin(), g_secrets.end());
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return a.size() > b.size(); });
  for (auto secret : order) replace_all(out, secret);
  return out;
}

}  // namespace ruvarivedo::options
