#include "campaign/lists/package_decrypt.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "base/base64.hpp"
#include "campaign/lists/compound_file.hpp"
#include "campaign/lists/little_endian.hpp"
#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/xml_stream.hpp"

namespace ruvarivedo::lists {
namespace {
// Named apart: the build may put this file beside others in one unit.
namespace package_crypto {

constexpr std::u16string_view default_password = u"VelvetSweatshop";
constexpr std::uint32_t max_spin_count = 10'000'000;  // the most the format allows
constexpr std::size_t segment = 4096;                  // agile: each piece of the package has its own IV
// What the agile scheme's description may hold, as the format bounds it: salts of 1 to 65,536
// bytes, hashes of at most 64, and the description itself a few kilobytes (a megabyte allows the
// longest salts twice over, base64 included). Checked before anything is decoded or hashed.
constexpr std::size_t max_salt_bytes = 65536;
constexpr std::size_t max_hash_bytes = 64;
constexpr std::size_t max_description_bytes = std::size_t{1} << 20;

using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Md = std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)>;

// One hash algorithm, reused for every round.
class Hash {
 public:
  explicit Hash(const char* name) : md_(EVP_MD_fetch(nullptr, name, nullptr), &EVP_MD_free) {}
  bool ok() const { return md_ && ctx_; }
  std::size_t size() const { return md_ ? static_cast<std::size_t>(EVP_MD_get_size(md_.get())) : 0; }
  std::string operator()(std::string_view a, std::string_view b = {}) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (!ok() || !EVP_DigestInit_ex2(ctx_.get(), md_.get(), nullptr) || !EVP_DigestUpdate(ctx_.get(), a.data(), a.size()) ||
        !EVP_DigestUpdate(ctx_.get(), b.data(), b.size()) || !EVP_DigestFinal_ex(ctx_.get(), out, &len))
      return {};
    return std::string(reinterpret_cast<char*>(out), len);
  }
  // Hashes of `prefix` followed by each text given: the prefix is hashed once, not once a text.
  bool start_prefix(std::string_view prefix) {
    return ok() && prefixed_ && EVP_DigestInit_ex2(prefixed_.get(), md_.get(), nullptr) &&
           EVP_DigestUpdate(prefixed_.get(), prefix.data(), prefix.size());
  }
  std::string after_prefix(std::string_view b) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (!EVP_MD_CTX_copy_ex(ctx_.get(), prefixed_.get()) || !EVP_DigestUpdate(ctx_.get(), b.data(), b.size()) ||
        !EVP_DigestFinal_ex(ctx_.get(), out, &len))
      return {};
    return std::string(reinterpret_cast<char*>(out), len);
  }

 private:
  Md md_;
  MdCtx ctx_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  MdCtx prefixed_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

// AES decryption without padding, of whole blocks; `iv` empty for ECB.
bool aes_decrypt(std::string_view key, std::string_view iv, char* data, std::size_t n) {
  const EVP_CIPHER* cipher = nullptr;
  switch (key.size()) {
    case 16: cipher = iv.empty() ? EVP_aes_128_ecb() : EVP_aes_128_cbc(); break;
    case 24: cipher = iv.empty() ? EVP_aes_192_ecb() : EVP_aes_192_cbc(); break;
    case 32: cipher = iv.empty() ? EVP_aes_256_ecb() : EVP_aes_256_cbc(); break;
    default: return false;
  }
  if (n % 16 || (!iv.empty() && iv.size() != 16)) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int out = 0, last = 0;
  auto* p = reinterpret_cast<unsigned char*>(data);
  return ctx &&
         EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                            iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data())) &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) && EVP_DecryptUpdate(ctx.get(), p, &out, p, static_cast<int>(n)) &&
         EVP_DecryptFinal_ex(ctx.get(), p + out, &last);
}
std::optional<std::string> aes_decrypted(std::string_view key, std::string_view iv, std::string_view data) {
  std::string out(data);
  if (!aes_decrypt(key, iv, out.data(), out.size())) return std::nullopt;
  return out;
}

// The package after its 8-byte size, the size checked against what the stream holds.
std::optional<std::pair<std::uint64_t, std::string_view>> package_body(std::string_view stream) {
  if (stream.size() < 8) return std::nullopt;
  const std::uint64_t size = u64(stream, 0);
  const std::string_view body = stream.substr(8);
  if (size > body.size()) return std::nullopt;
  return std::pair{size, body};
}

// The standard scheme: the key from 50,000 rounds of SHA-1 over the salted password, stretched
// as CryptoAPI derives a key; the verifier tells whether the password is the right one.
std::expected<std::string, PackageRefusal> standard(std::string_view info, std::string_view package) {
  const auto locked = std::unexpected(PackageRefusal::locked);
  const auto damaged = std::unexpected(PackageRefusal::damaged);
  constexpr std::uint32_t aes128 = 0x660E, aes192 = 0x660F, aes256 = 0x6610, sha1 = 0x8004, flag_aes = 0x20;
  if (info.size() < 12) return locked;
  const std::uint32_t flags = u32(info, 4), header_size = u32(info, 8);
  const std::size_t header = 12;
  if (header_size < 32 || header_size > info.size() - header) return locked;
  const std::uint32_t alg = u32(info, header + 8), alg_hash = u32(info, header + 12);
  std::uint32_t bits = u32(info, header + 16);
  if (alg == 0 ? !(flags & flag_aes) : (alg != aes128 && alg != aes192 && alg != aes256)) return locked;
  if (alg_hash != 0 && alg_hash != sha1) return locked;
  if (bits == 0) bits = alg == aes192 ? 192 : alg == aes256 ? 256 : 128;
  if (bits != 128 && bits != 192 && bits != 256) return locked;
  // The verifier: salt size, salt, encrypted verifier, hash size, encrypted hash (two blocks).
  const std::size_t v = header + header_size;
  if (info.size() < v + 4 + 16 + 16 + 4 + 32 || u32(info, v) != 16 || u32(info, v + 36) != 20) return locked;
  const std::string_view salt = info.substr(v + 4, 16);

  Hash h("SHA1");
  std::string hash = h(salt, utf16le(default_password));
  for (std::uint32_t i = 0; i < 50000 && !hash.empty(); ++i) hash = h(le32(i), hash);
  hash = h(hash, le32(0));
  if (hash.size() != 20) return locked;
  std::string inner(64, '\x36'), outer(64, '\x5C');
  for (std::size_t i = 0; i < hash.size(); ++i) inner[i] ^= hash[i], outer[i] ^= hash[i];
  const std::string key = (h(inner) + h(outer)).substr(0, bits / 8);

  auto verifier = aes_decrypted(key, {}, info.substr(v + 20, 16));
  auto verifier_hash = aes_decrypted(key, {}, info.substr(v + 40, 32));
  if (!verifier || !verifier_hash || h(*verifier) != verifier_hash->substr(0, 20)) return locked;

  // The password opens it: what is missing now is missing from the file.
  auto body = package_body(package);
  if (!body) return damaged;
  const auto [size, data] = *body;
  auto plain = aes_decrypted(key, {}, data.substr(0, data.size() - data.size() % 16));
  if (!plain || plain->size() < size) return damaged;
  plain->resize(size);
  return std::move(*plain);
}

// What the agile scheme's XML says of the package's key and of the password's.
struct AgileKey {
  std::string salt, hash, cipher, chaining;
  std::uint32_t key_bits = 0, block_size = 0, spin_count = 0, salt_size = 0, hash_size = 0;
  std::string verifier_input, verifier_value, key_value;  // the password's only
};

std::optional<std::pair<AgileKey, AgileKey>> agile_description(std::string_view xml) {
  AgileKey data, password;
  bool have_data = false, have_password = false, bad = false, in_password_encryptor = false;
  auto text = [&](const XML_Char** attrs, std::string_view name) -> std::string {
    const XML_Char* v = attribute(attrs, name);
    return v ? std::string(v) : std::string();
  };
  auto number = [&](const XML_Char** attrs, std::string_view name) -> std::uint32_t {
    const std::string s = text(attrs, name);
    std::uint64_t n = 0;
    if (s.empty() || s.size() > 10) return bad = true, 0;
    for (char c : s) {
      if (c < '0' || c > '9') return bad = true, 0;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFu) return bad = true, 0;
    return static_cast<std::uint32_t>(n);
  };
  // Base64 of at most `limit` bytes: a longer text is refused before it is decoded.
  auto bytes = [&](const XML_Char** attrs, std::string_view name, std::size_t limit) -> std::string {
    const std::string t = text(attrs, name);
    if (t.size() > (limit + 2) / 3 * 4 + 8) return bad = true, std::string();
    auto b = base::base64_decode(t);
    if (!b || b->size() > limit) return bad = true, std::string();
    return *b;
  };
  auto common = [&](AgileKey& k, const XML_Char** attrs) {
    k.salt = bytes(attrs, "saltValue", max_salt_bytes);
    k.salt_size = number(attrs, "saltSize");
    k.hash_size = number(attrs, "hashSize");
    k.hash = text(attrs, "hashAlgorithm");
    k.cipher = text(attrs, "cipherAlgorithm");
    k.chaining = text(attrs, "cipherChaining");
    k.key_bits = number(attrs, "keyBits");
    k.block_size = number(attrs, "blockSize");
    // The salt is as long as the description says, and that within the format's bounds.
    if (k.salt_size < 1 || k.salt_size > max_salt_bytes || k.salt.size() != k.salt_size || k.hash_size < 1 ||
        k.hash_size > max_hash_bytes)
      bad = true;
  };
  XmlStream parser({[&](std::string_view name, const XML_Char** attrs) {
                      if (name == "keyData" && !have_data) {
                        common(data, attrs);
                        have_data = true;
                      } else if (name == "keyEncryptor") {
                        in_password_encryptor =
                            text(attrs, "uri") == "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
                      } else if (name == "encryptedKey" && in_password_encryptor && !have_password) {
                        common(password, attrs);
                        password.spin_count = number(attrs, "spinCount");
                        // Each as long as what it encrypts, whole blocks: the salt, a hash, a key.
                        password.verifier_input = bytes(attrs, "encryptedVerifierHashInput", max_salt_bytes + 16);
                        password.verifier_value = bytes(attrs, "encryptedVerifierHashValue", max_hash_bytes + 16);
                        password.key_value = bytes(attrs, "encryptedKeyValue", 32 + 16);
                        have_password = true;
                      }
                    },
                    [&](std::string_view name) {
                      if (name == "keyEncryptor") in_password_encryptor = false;
                    },
                    nullptr});
  if (xml.size() > max_description_bytes || !parser.feed(xml, true) || bad || !have_data || !have_password)
    return std::nullopt;
  return std::pair{data, password};
}

// A hash's output cut or padded (with 0x36) to the size asked.
std::string sized(std::string h, std::size_t n) {
  h.resize(n, '\x36');
  return h;
}

const char* hash_name(std::string_view agile) {
  static const std::map<std::string_view, const char*> names = {
      {"SHA1", "SHA1"}, {"SHA256", "SHA256"}, {"SHA384", "SHA384"}, {"SHA512", "SHA512"}, {"MD5", "MD5"}};
  auto it = names.find(agile);
  return it == names.end() ? nullptr : it->second;
}
bool aes_cbc(const AgileKey& k) {
  return k.cipher == "AES" && k.chaining == "ChainingModeCBC" && k.block_size == 16 &&
         (k.key_bits == 128 || k.key_bits == 192 || k.key_bits == 256) && !k.salt.empty();
}

// The agile scheme: the password's hash spun as many rounds as the file says, three keys made
// from it (for the verifier's input, its hash, and the package's key); the package's key, kept
// encrypted in the file, then decrypts the package segment by segment.
std::expected<std::string, PackageRefusal> agile(std::string_view info, std::string_view package) {
  const auto locked = std::unexpected(PackageRefusal::locked);
  const auto damaged = std::unexpected(PackageRefusal::damaged);
  if (info.size() < 8) return locked;
  auto description = agile_description(info.substr(8));
  if (!description) return locked;
  const auto& [data, pw] = *description;
  if (!aes_cbc(data) || !aes_cbc(pw) || pw.spin_count > max_spin_count) return locked;
  const char* pw_hash_name = hash_name(pw.hash);
  const char* data_hash_name = hash_name(data.hash);
  if (!pw_hash_name || !data_hash_name) return locked;

  Hash h(pw_hash_name);
  if (h.size() != pw.hash_size) return locked;
  std::string hash = h(pw.salt, utf16le(default_password));
  // Up to ten million rounds, as the file asks: seconds, told as they go.
  for (std::uint32_t i = 0; i < pw.spin_count && !hash.empty(); ++i) {
    hash = h(le32(i), hash);
    if ((i & 0xFFFF) == 0xFFFF) report_reading(ReadingPhase::decrypt, i + 1, pw.spin_count);
  }
  if (hash.size() != h.size()) return locked;
  auto key_for = [&](std::string_view block_key) { return sized(h(hash, block_key), pw.key_bits / 8); };
  const std::string verifier_input_key = key_for("\xFE\xA7\xD2\x76\x3B\x4B\x9E\x79");
  const std::string verifier_value_key = key_for("\xD7\xAA\x0F\x6D\x30\x61\x34\x4E");
  const std::string key_value_key = key_for("\x14\x6E\x0B\xE7\xAB\xAC\xD0\xD6");

  // The password's salt is the IV of what it encrypts, cut or padded to a block.
  const std::string iv = sized(pw.salt, 16);
  auto input = aes_decrypted(verifier_input_key, iv, pw.verifier_input);
  auto value = aes_decrypted(verifier_value_key, iv, pw.verifier_value);
  if (!input || !value || input->size() < pw.salt.size()) return locked;
  const std::string expected = h(input->substr(0, pw.salt.size()));
  if (expected.empty() || value->size() < expected.size() || value->substr(0, expected.size()) != expected)
    return locked;
  // The password opens it: what is missing now is missing from the file.
  auto key = aes_decrypted(key_value_key, iv, pw.key_value);
  if (!key || key->size() < data.key_bits / 8) return damaged;
  key->resize(data.key_bits / 8);

  auto body = package_body(package);
  if (!body) return damaged;
  const auto [size, bytes] = *body;
  Hash iv_hash(data_hash_name);
  // The package's salt begins every segment's IV: hashed once, whatever its length.
  if (!iv_hash.start_prefix(data.salt)) return locked;  // a hash this build cannot make
  std::string plain(bytes.substr(0, bytes.size() - bytes.size() % 16));
  for (std::size_t at = 0, i = 0; at < plain.size(); at += segment, ++i) {
    const std::string segment_iv = sized(iv_hash.after_prefix(le32(static_cast<std::uint32_t>(i))), 16);
    if (!aes_decrypt(*key, segment_iv, plain.data() + at, std::min(segment, plain.size() - at))) return damaged;
  }
  if (plain.size() < size) return damaged;
  plain.resize(size);
  return plain;
}

}  // namespace package_crypto
}  // namespace

std::expected<std::string, PackageRefusal> decrypt_package(std::string_view file) {
  namespace pc = package_crypto;
  auto cf = CompoundFile::open(file);
  // A container that cannot be read is a damaged file whatever its password; a description that
  // cannot be read leaves the password unknown, and the package is taken as encrypted otherwise.
  if (!cf) return std::unexpected(PackageRefusal::damaged);
  auto info = cf->read({"EncryptionInfo"});
  if (!info || info->name.empty() || info->bytes.size() < 4) return std::unexpected(PackageRefusal::locked);
  // The package's stream cut short is told damaged once the password is known to open it; before,
  // a password of the user's is what stops the reading.
  auto read_package = cf->read({"EncryptedPackage"});
  const std::string package = read_package ? std::move(read_package->bytes) : std::string();
  const std::string_view i = info->bytes;
  const unsigned major = static_cast<unsigned char>(i[0]) | (static_cast<unsigned char>(i[1]) << 8);
  const unsigned minor = static_cast<unsigned char>(i[2]) | (static_cast<unsigned char>(i[3]) << 8);
  if (major == 4 && minor == 4) return pc::agile(i, package);
  if ((major == 2 || major == 3 || major == 4) && minor == 2) return pc::standard(i, package);
  return std::unexpected(PackageRefusal::locked);
}

}  // namespace ruvarivedo::lists
