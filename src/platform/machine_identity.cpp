#include "platform/machine_identity.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace ruvarivedo::platform {
namespace {

std::string trimmed_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string system_machine_identity() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
    if (auto id = trimmed_file(path); !id.empty()) return id;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) return std::string("host:") + host;
  return {};
}

std::string user_machine_id() {
  const char* home = std::getenv("HOME");
  // Fields separated by a NUL, which none of them holds; the prefix keeps the digest ours.
  std::string input = "ruvarivedo user machine";
  for (const std::string& part : {system_machine_identity(), std::to_string(::getuid()), std::string(home ? home : "")})
    input.append(1, '\0').append(part);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha256(), nullptr) != 1) return {};
  static constexpr std::string_view hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < 16 && i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace ruvarivedo::platform
