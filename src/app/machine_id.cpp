/*
 * Returns the workstation identifier stored in a folder, or draws a random one and tries to store
 * it. Stored text is accepted in any shape if it is valid UTF-8 and not blank. An identifier that
 * could not be written is still returned, but a later call will draw a different one.
 */
#include "app/machine_id.hpp"

#include <openssl/rand.h>

#include <fstream>
#include <random>
#include <sstream>

#include "i18n/text.hpp"

namespace ruvarivedo::app {
namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray 0x80 gives 0 and is
    // refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      // Each continuation byte adds six bits: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t min_for[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

std::string new_identifier() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id = "d";
  // Skipped bytes can leave the identifier short after one buffer, so the loop draws again until
  // it is full.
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
      if (!in.bad() && valid_utf8(text)) {
        auto id = i18n::trim_white_space(text);
        if (!id.empty()) return id;
      }
    }
  }
  auto id = new_identifier();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << id;
  return id;
}

}  // namespace ruvarivedo::app
