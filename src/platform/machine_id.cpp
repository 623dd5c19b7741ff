#include "platform/machine_id.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

#include "base/unicode_text.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::platform {
namespace {

std::string new_identifier() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id = "d";
  while (id.size() < 21) {
    unsigned char buf[32];
    if (RAND_bytes(buf, sizeof buf) != 1) {
      std::random_device rd;
      for (auto& b : buf) b = static_cast<unsigned char>(rd());
    }
    for (unsigned char b : buf) {
      if (b >= 252) continue;  // 252 = 7 * 36: keeps every character equally likely
      id += alphabet[b % 36];
      if (id.size() == 21) break;
    }
  }
  return id;
}

}  // namespace

std::string read_machine_id(const std::filesystem::path& folder) {
  auto path = folder / "poste.id";
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream buf;
      buf << in.rdbuf();
      std::string text = buf.str();
      if (!in.bad() && base::is_valid_utf8(text)) {
        std::string id(base::trim_unicode_space(text));
        if (!id.empty()) return id;
      }
    }
  }
  auto id = new_identifier();
  (void)create_private_folders(folder);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << id;
  return id;
}

namespace {
std::mutex g_host_mutex;
std::optional<std::filesystem::path> g_host_file;

// The 32 hexadecimal digits of a machine-id file (machine-id(5)); none when unreadable or malformed.
std::optional<std::string> read_system_identity(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text);
  std::string id(base::trim_unicode_space(text));
  if (id.size() != 32) return std::nullopt;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return id;
}
}  // namespace

void set_host_identity_file(std::filesystem::path file) {
  std::lock_guard lock(g_host_mutex);
  g_host_file = std::move(file);
}

std::string host_identity() {
  std::optional<std::string> id;
  {
    std::lock_guard lock(g_host_mutex);
    if (g_host_file) id = read_system_identity(*g_host_file);
  }
  if (!id) id = read_system_identity("/etc/machine-id");
  if (!id) id = read_system_identity("/var/lib/dbus/machine-id");
  if (!id) return {};
  // Keyed by the identity, over the application's name: the digest names this computer for this
  // application only, as sd_id128_get_machine_app_specific does.
  static constexpr std::string_view app = "com.rovure.ruvarivedo";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), id->data(), int(id->size()), reinterpret_cast<const unsigned char*>(app.data()), app.size(),
            digest, &len) || len < 8)
    return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < 8; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string workstation_id(const std::string& user_id, const std::string& host) {
  if (host.empty()) return user_id;
  return user_id + "." + host;
}

namespace {
std::once_flag g_machine_once;
std::string g_machine_id;
}  // namespace

const std::string& machine_id() { return g_machine_id; }
void set_machine_id(std::string id) {
  std::call_once(g_machine_once, [&] { g_machine_id = std::move(id); });
}

}  // namespace ruvarivedo::platform
