/*
 * Keeps a random identifier in a small file and holds the process-wide copy that other code reads.
 * Reading falls through to making a new one whenever the file gives no usable text, and the new
 * one is returned even if it could not be saved, so the next run may then get another. The global
 * copy is separate: reading the file does not fill it, set_machine_id does.
 */
#include "platform/machine_id.hpp"

#include <openssl/rand.h>

#include <fstream>
#include <mutex>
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
      // Byte 37 gives 37 % 36 = 1, the letter b. Skipped bytes can leave a round short, and the
      // outer loop then draws 32 more.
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
  // The first call wins and later ones change nothing. machine_id() takes no lock, so this must
  // run before other threads read it; until then it returns an empty string.
  std::call_once(g_machine_once, [&] { g_machine_id = std::move(id); });
}

}  // namespace ruvarivedo::platform
