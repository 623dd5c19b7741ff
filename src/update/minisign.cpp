/*
 * Checks a minisign signature over data in memory or over an open file. Both entry points share
 * verify_with, which decodes and measures the key and signature texts, then calls back for the one
 * step that differs: checking the file's own signature. After that it checks the global signature,
 * which binds the trusted comment to the file signature, and only then hands the comment out. A
 * caller can pass that comment to names_version to tie the archive to a release.
 */
#include "update/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <optional>
#include <vector>

#include "base/base64.hpp"
#include "i18n/text.hpp"
#include "update/semver.hpp"

namespace ruvarivedo::update {
namespace {

// The key and signature lines are standard Base64 with padding; white space around them is ignored.
std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r' || text.front() == ' ')) text.remove_prefix(1);
  return base::base64_decode(text);
}

// Splits at line feeds and drops a carriage return before each, so CR LF files read the same.
// Empty lines inside the text are kept, because the caller finds its fields by line number; a
// final line feed adds no extra line. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string refused(std::string_view why) { return i18n::translate_owned(why); }

}  // namespace

namespace {

// The file's own signature checked by `check_file` (given the algorithm's bytes to check: the
// BLAKE2b digest or the whole file), then the global one over the signature and its trusted comment.
std::expected<std::string, std::string> verify_with(
    std::string_view public_key_b64, std::string_view signature_b64,
    const std::function<std::optional<bool>(bool prehashed, const unsigned char* sig64, const unsigned char* pk)>& check_file) {
  // Has to succeed before other libsodium calls. Repeating it is harmless: it returns 1 when the
  // library is already set up, and only a negative value is a failure.
  if (sodium_init() < 0) return std::unexpected(refused("vérification de signature indisponible"));
  auto key_file = base64_decode(public_key_b64);
  auto sig_file = base64_decode(signature_b64);
  if (!key_file) return std::unexpected(refused("clé publique illisible"));
  if (!sig_file) return std::unexpected(refused("signature illisible"));

  // The key file: an untrusted comment, then "Ed" + key id (8) + key (32) in base64.
  auto key_lines = lines_of(*key_file);
  auto key = key_lines.size() >= 2 ? base64_decode(key_lines[1]) : std::nullopt;
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The exact size is what makes the fixed
  // offsets used below valid.
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0)
    return std::unexpected(refused("clé publique illisible"));

  // The signature file: untrusted comment, algorithm + key id + signature (64), trusted comment,
  // global signature (64).
  auto sig_lines = lines_of(*sig_file);
  if (sig_lines.size() < 4) return std::unexpected(refused("signature illisible"));
  auto sig = base64_decode(sig_lines[1]);
  auto global = base64_decode(sig_lines[3]);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The lengths are settled here,
  // before any pointer into these buffers goes to libsodium.
  if (!sig || sig->size() != 74 || !global || global->size() != 64 || !sig_lines[2].starts_with(trusted_prefix))
    return std::unexpected(refused("signature illisible"));
  std::string_view algorithm(sig->data(), 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(refused("signature illisible"));
  // Bytes 2 to 9 hold the key id on both sides. Comparing them first gives a clearer message than
  // a failed verification; it proves nothing about the file.
  if (sig->compare(2, 8, *key, 2, 8) != 0) return std::unexpected(refused("signature faite avec une autre clé"));

  auto pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
  auto sig64 = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  // Three outcomes: none when the file could not be read, false when the signature does not match,
  // true when it does. The first two get different messages.
  auto good = check_file(algorithm == "ED", sig64, pk);
  if (!good) return std::unexpected(refused("archive de mise à jour illisible"));
  if (!*good) return std::unexpected(refused("signature invalide : le fichier ne correspond pas à sa signature"));

  std::string trusted(sig_lines[2].substr(trusted_prefix.size()));
  // The global signature covers the 64 raw signature bytes, without algorithm and key id, followed
  // directly by the comment without its prefix. One byte more or less here and every signature
  // would be refused.
  std::string signed_part(sig->data() + 10, 64);
  signed_part += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  pk) != 0)
    return std::unexpected(refused("signature invalide : commentaire de confiance modifié"));
  return trusted;
}

// Checks data held in memory. In the prehashed form the signature covers the 64-byte BLAKE2b
// digest, not the data, so the digest length is part of the format and cannot be shortened.
bool verify_bytes(bool prehashed, const unsigned char* sig64, const unsigned char* pk, std::string_view data) {
  if (!prehashed)
    return crypto_sign_verify_detached(sig64, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk) == 0;
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return crypto_sign_verify_detached(sig64, digest, sizeof digest, pk) == 0;
}

// Holds a mapping for the length of a scope, so that each return path releases it. MAP_FAILED, not
// null, marks the absence of one.
struct MappedFile {
  void* at = MAP_FAILED;
  std::size_t size = 0;
  ~MappedFile() {
    if (at != MAP_FAILED) ::munmap(at, size);
  }
};

}  // namespace

std::expected<std::string, std::string> verify_minisign(std::string_view public_key_b64, std::string_view signature_b64,
                                                         std::string_view data) {
  // The data is already in memory, so this callback always gives an answer and the
  // unreadable-archive error cannot arise here.
  return verify_with(public_key_b64, signature_b64, [&](bool prehashed, const unsigned char* sig64, const unsigned char* pk) {
    return std::optional<bool>(verify_bytes(prehashed, sig64, pk, data));
  });
}

std::expected<std::string, std::string> verify_minisign_file(std::string_view public_key_b64,
                                                              std::string_view signature_b64, int fd) {
  // The descriptor stays the caller's: it is read but not closed.
  return verify_with(public_key_b64, signature_b64,
                     [&](bool prehashed, const unsigned char* sig64, const unsigned char* pk) -> std::optional<bool> {
                       struct stat st {};
                       if (::fstat(fd, &st) != 0) return std::nullopt;
                       if (!prehashed) {
                         // The older form signs the bytes themselves: they are mapped, not copied.
                         MappedFile map;
                         map.size = std::size_t(st.st_size);
                         // mmap refuses a length of zero, so an empty file is checked as empty
                         // data instead.
                         if (map.size == 0) return verify_bytes(false, sig64, pk, {});
                         map.at = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, fd, 0);
                         if (map.at == MAP_FAILED) return std::nullopt;
                         return verify_bytes(false, sig64, pk, {static_cast<const char*>(map.at), map.size});
                       }
                       crypto_generichash_state state;
                       unsigned char digest[crypto_generichash_BYTES_MAX];
                       // Unkeyed, with the same 64-byte length at start and end: this must give
                       // the digest that verify_bytes computes in one call.
                       crypto_generichash_init(&state, nullptr, 0, sizeof digest);
                       std::vector<unsigned char> buf(1 << 16);
                       // pread takes its own offset, so reading starts at byte 0 wherever the
                       // descriptor stands and leaves that position alone. Short reads are fine,
                       // since `at` advances by what was really read; an interrupted call is
                       // retried at the same offset.
                       for (off_t at = 0;;) {
                         const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
                         if (n < 0 && errno == EINTR) continue;
                         if (n < 0) return std::nullopt;
                         if (n == 0) break;
                         crypto_generichash_update(&state, buf.data(), std::size_t(n));
                         at += n;
                       }
                       crypto_generichash_final(&state, digest, sizeof digest);
                       return crypto_sign_verify_detached(sig64, digest, sizeof digest, pk) == 0;
                     });
}

// Walks the tab-separated fields until one matches. With "timestamp:1", a tab, then
// "version:v1.2.0", the second field matches a wanted "1.2.0". A version field that does not parse
// is passed over, and an unparsable wanted version matches nothing.
bool names_version(std::string_view trusted_comment, std::string_view version) {
  auto wanted = parse_version(version);
  if (!wanted) return false;
  std::string_view rest = trusted_comment;
  for (;;) {
    auto tab = rest.find('\t');
    auto field = rest.substr(0, tab);
    if (field.starts_with("version:")) {
      auto named = parse_version(field.substr(8));
      // Compared by precedence, not as text, so versions that differ only in their build part
      // count as equal.
      if (named && compare(*named, *wanted) == 0) return true;
    }
    if (tab == std::string_view::npos) return false;
    rest.remove_prefix(tab + 1);
  }
}

}  // namespace ruvarivedo::update
