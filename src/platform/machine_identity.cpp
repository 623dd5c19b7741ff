/*
 * Finds out which computer this is and reduces the answer to a short digest. host_identity takes
 * its key from system_machine_identity, which tries the file chosen through
 * set_host_identity_file, then the system's files, then the host name; an empty answer stays
 * empty. Nothing is cached, so a newly chosen file counts from the next call, and the mutex lets
 * it be set while another thread reads.
 */
#include "platform/machine_identity.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/unicode_text.hpp"

namespace ruvarivedo::platform {
namespace {

std::mutex g_host_mutex;
std::optional<std::filesystem::path> g_host_file;

// The 32 hexadecimal digits of a machine-id file (machine-id(5)); none when unreadable or malformed.
std::optional<std::string> read_system_identity(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text);
  const std::string_view id = base::trim_unicode_space(text);
  // The length is checked after trimming the first line, the only one read. Upper-case digits are
  // refused below, so one computer cannot appear under two spellings.
  if (id.size() != 32) return std::nullopt;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return std::optional<std::string>(std::in_place, id);
}

std::string hex_of(const unsigned char* bytes, unsigned int n) {
  static constexpr std::string_view hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    // High half first: the byte 0xa7 gives "a", then "7".
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}

}  // namespace

void set_host_identity_file(std::filesystem::path file) {
  std::lock_guard lock(g_host_mutex);
  g_host_file = std::move(file);
}

std::string system_machine_identity() {
  {
    std::lock_guard lock(g_host_mutex);
    // A chosen file that is missing or malformed is passed over, and the search goes on with the
    // system's own files.
    if (g_host_file)
      if (auto id = read_system_identity(*g_host_file)) return *id;
  }
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
    if (auto id = read_system_identity(path)) return *id;
  // Zero-filled, with the last byte kept out of the call, so the name ends in a null even when it
  // is cut short.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) return std::string("host:") + host;
  return {};
}

std::string host_identity() {
  const std::string id = system_machine_identity();
  if (id.empty()) return {};
  // Keyed by the identity, over the application's name: the digest names this computer for this
  // application only, as sd_id128_get_machine_app_specific does.
  static constexpr std::string_view app = "com.rovure.ruvarivedo";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), id.data(), int(id.size()), reinterpret_cast<const unsigned char*>(app.data()), app.size(),
            digest, &len) || len < 8)
    return {};
  return hex_of(digest, 8);
}

}  // namespace ruvarivedo::platform
