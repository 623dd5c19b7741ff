/*
 * Converts between bytes and Base64 through OpenSSL, which handles the padded standard alphabet,
 * so the URL form is translated from or to that alphabet around each call.
 */
#include "base/base64.hpp"

#include <openssl/evp.h>

namespace ruvarivedo::base {

namespace {

bool standard_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Form form) {
  // One byte more than the text, for the NUL that EVP_EncodeBlock writes after it: 4 bytes give 8
  // characters and need 9. The resize below drops it.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  if (form == Base64Form::url) {
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Form form) {
  // OpenSSL's decoder skips white space and reads any padding: the alphabet is checked here first.
  std::string block(text);
  std::size_t pad = 0;
  if (form == Base64Form::url) {
    if (block.size() % 4 == 1) return std::nullopt;
    for (char& c : block) {
      // Refused before the swap below, after which they would pass for a translated '-' or '_'.
      if (c == '+' || c == '/') return std::nullopt;
      c = c == '-' ? '+' : c == '_' ? '/' : c;
      if (!standard_letter(c)) return std::nullopt;
    }
    pad = (4 - block.size() % 4) % 4;
    block.append(pad, '=');
  } else {
    if (block.size() % 4 != 0) return std::nullopt;
    while (pad < 2 && pad < block.size() && block[block.size() - 1 - pad] == '=') ++pad;
    for (std::size_t i = 0; i + pad < block.size(); ++i)
      if (!standard_letter(block[i])) return std::nullopt;
  }
  if (block.empty()) return std::string();
  std::string out(block.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()));
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ" is padded to "QQ==", decodes to 3 bytes and
  // keeps 1 once the 2 for padding are cut.
  out.resize(out.size() - pad);
  return out;
}

}  // namespace ruvarivedo::base
