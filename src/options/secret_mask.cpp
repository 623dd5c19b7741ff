#include "options/secret_mask.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "base/percent_codec.hpp"

namespace ruvarivedo::options {
namespace {

constexpr std::size_t shortest_secret = 4;
// Tokens are renewed every few minutes: the old ones stay secret, but the list stays short.
constexpr std::size_t kept_secrets = 64;

std::mutex g_mutex;
std::deque<std::string> g_secrets;  // each secret, then its percent-encoded form when it differs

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
}

std::string mask_secrets(std::string_view text) {
  std::string out(text);
  std::lock_guard lock(g_mutex);
  if (g_secrets.empty()) return out;
  // Longest first, so that a secret holding another one is masked whole.
  std::vector<std::string_view> order(g_secrets.begin(), g_secrets.end());
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return a.size() > b.size(); });
  for (auto secret : order) replace_all(out, secret);
  return out;
}

}  // namespace ruvarivedo::options
