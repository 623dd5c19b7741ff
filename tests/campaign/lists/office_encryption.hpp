/*
 * Turns the bytes of a zip into a compound file with two streams, one describing the encryption
 * and one holding the encrypted package. Both schemes hash the password with a salt many times
 * over, derive keys from the result, and store an encrypted verifier with its hash so that a
 * reader can test a password before decrypting. The package starts with its plain length, because
 * the encryption pads with zeros. Salts and keys are fixed, so the same arguments give the same
 * file.
 */
#pragma once
// xlsx and xlsb packages encrypted as Office writes them, made here from the format's
// documentation with OpenSSL: the standard scheme and the agile one, under the built-in password
// or another.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "campaign/lists/xls_file.hpp"

namespace ruvarivedo::testing::office_encryption {

using namespace testing::xls;

// Digests `a` followed by `b`; an empty `b` adds nothing, so one function serves both single and
// joined inputs. The result has the digest's own length, 20 bytes for SHA-1 and 64 for SHA-512.
inline std::string hash(const EVP_MD* md, const std::string& a, const std::string& b = {}) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), md, nullptr);
  EVP_DigestUpdate(ctx.get(), a.data(), a.size());
  EVP_DigestUpdate(ctx.get(), b.data(), b.size());
  EVP_DigestFinal_ex(ctx.get(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

// AES encryption of data padded with zeros to whole blocks; ECB when `iv` is empty, else CBC.
inline std::string aes(const std::string& key, const std::string& iv, std::string data) {
  // Rounds up to a multiple of 16: 20 bytes become 32, while 16 stay 16.
  data.resize((data.size() + 15) / 16 * 16, '\0');
  // A key that is not 16 bytes long is taken to have 32, so callers must cut theirs to one of
  // these sizes.
  const EVP_CIPHER* c = key.size() == 16 ? (iv.empty() ? EVP_aes_128_ecb() : EVP_aes_128_cbc())
                                         : (iv.empty() ? EVP_aes_256_ecb() : EVP_aes_256_cbc());
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out(data.size(), '\0');
  int n = 0;
  EVP_EncryptInit_ex(ctx.get(), c, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()));
  // The data is already whole blocks, so the single update below writes all of it and no final
  // call is needed.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  return out;
}

// Adds neither a byte order mark nor a terminator; a caller that needs one appends it.
inline std::string utf16(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += u16(c);
  return out;
}
inline std::string b64(const std::string& s) { return base::base64_encode(s); }

// The package of an xlsx or xlsb encrypted as Office's standard scheme has it (version 3.2,
// AES-128 in ECB mode, the key from 50,000 rounds of SHA-1 over the salted password); `cut`, the
// bytes its encrypted package lost at its end.
inline std::string standard_encrypted(const std::string& zip, std::u16string_view password, std::size_t cut = 0) {
  const std::string salt = "standard-salt-16";
  std::string h = hash(EVP_sha1(), salt, utf16(password));
  // The round number goes before the previous hash here, but the block number 0 goes after it in
  // the next step.
  for (std::uint32_t i = 0; i < 50000; ++i) h = hash(EVP_sha1(), u32(i), h);
  h = hash(EVP_sha1(), h, u32(0));
  // The pads are 64 bytes long and the hash 20, so the bytes from 20 on keep the pad's value.
  std::string inner(64, '\x36'), outer(64, '\x5C');
  for (std::size_t i = 0; i < h.size(); ++i) inner[i] ^= h[i], outer[i] ^= h[i];
  const std::string key = (hash(EVP_sha1(), inner) + hash(EVP_sha1(), outer)).substr(0, 16);
  const std::string verifier = "a verifier of 16";
  const std::string header = u32(0x24) + u32(0) + u32(0x660E) + u32(0x8004) + u32(128) + u32(0x18) + u32(0) + u32(0) +
                             utf16(u"Microsoft Enhanced RSA and AES Cryptographic Provider") + u16(0);
  // The verifier's hash is declared as 20 bytes although its encrypted form takes 32, so a reader
  // must compare only the first 20 after decrypting.
  const std::string info = u16(3) + u16(2) + u32(0x24) + u32(header.size()) + header + u32(16) + salt +
                           aes(key, {}, verifier) + u32(20) + aes(key, {}, hash(EVP_sha1(), verifier));
  // A zip of 100 bytes gives 8 + 112 bytes, and the leading 100 tells where the padding starts.
  const std::string package = le(zip.size(), 8) + aes(key, {}, zip);
  // The cut leaves the stated length as it was, so the stream is shorter than it claims. It must
  // not exceed the package's size.
  return compound_file_of({{u"EncryptionInfo", info}, {u"EncryptedPackage", package.substr(0, package.size() - cut)}});
}

// The same in the agile scheme as Excel writes it: SHA-512 spun 100,000 times (or `spin_count`),
// AES-256 in CBC mode, the package by segments of 4,096 bytes (their IVs from `key_salt`), and the
// HMAC of the encrypted package.
inline std::string agile_encrypted(const std::string& zip, std::u16string_view password, std::size_t cut = 0,
                                   std::uint32_t spin_count = 100000, const std::string& key_salt = "package-salt-016") {
  const std::string pw_salt = "password-salt-16";
  // This key encrypts the package and does not depend on the password, which only protects the
  // copy of it stored in the XML.
  const std::string package_key = "an intermediate key of 32 bytes!";
  std::string h = hash(EVP_sha512(), pw_salt, utf16(password));
  for (std::uint32_t i = 0; i < spin_count; ++i) h = hash(EVP_sha512(), u32(i), h);
  // Each eight-byte block constant gives a different key from the same spun hash, cut from 64
  // bytes to the 32 of AES-256.
  auto key_for = [&](const char* block) { return hash(EVP_sha512(), h, std::string(block, 8)).substr(0, 32); };
  const std::string verifier_input = "verifier input!!";
  // The block is a segment number or one of the constants below. Those are passed as literals,
  // which end at their first zero byte.
  auto iv_for = [&](const std::string& block) { return hash(EVP_sha512(), key_salt, block).substr(0, 16); };
  std::string body;
  // As 4,096 is a multiple of 16, only the last segment can need padding: 5,000 bytes give 4,096 +
  // 912.
  for (std::size_t at = 0, i = 0; at < zip.size(); at += 4096, ++i)
    body += aes(package_key, iv_for(u32(static_cast<std::uint32_t>(i))), zip.substr(at, 4096));
  const std::string package = le(zip.size(), 8) + body;
  const std::string hmac_key(64, '\x5A');
  unsigned char mac[64];
  unsigned mac_len = 0;
  // The HMAC covers the length and the whole encrypted body before any cut, so a cut file no
  // longer agrees with it.
  HMAC(EVP_sha512(), hmac_key.data(), static_cast<int>(hmac_key.size()), reinterpret_cast<const unsigned char*>(package.data()),
       package.size(), mac, &mac_len);
  // The text ends inside the open saltValue attribute: the caller must add the encoded salt and
  // the closing quote.
  auto params_of = [](std::size_t salt_size) {
    return " saltSize=\"" + std::to_string(salt_size) + R"(" blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" )"
           R"(cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue=")";
  };
  const std::string params = params_of(pw_salt.size());
  // Values under the package key use IVs derived from `key_salt`; those under the password's keys
  // use `pw_salt` itself as the IV. The spin count written here is the one used above, so a reader
  // repeats the same rounds.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      R"(<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" )"
      R"(xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password" )"
      R"(xmlns:c="http://schemas.microsoft.com/office/2006/keyEncryptor/certificate">)"
      "<keyData" + params_of(key_salt.size()) + b64(key_salt) + R"("/>)" +
      R"(<dataIntegrity encryptedHmacKey=")" + b64(aes(package_key, iv_for("\x5F\xB2\xAD\x01\x0C\xB9\xE1\xF6"), hmac_key)) +
      R"(" encryptedHmacValue=")" +
      b64(aes(package_key, iv_for("\xA0\x67\x7F\x02\xB2\x2C\x84\x33"), std::string(reinterpret_cast<char*>(mac), mac_len))) +
      R"("/><keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">)"
      R"(<p:encryptedKey spinCount=")" + std::to_string(spin_count) + "\"" + params + b64(pw_salt) + R"(" encryptedVerifierHashInput=")" +
      b64(aes(key_for("\xFE\xA7\xD2\x76\x3B\x4B\x9E\x79"), pw_salt, verifier_input)) + R"(" encryptedVerifierHashValue=")" +
      b64(aes(key_for("\xD7\xAA\x0F\x6D\x30\x61\x34\x4E"), pw_salt, hash(EVP_sha512(), verifier_input))) +
      R"(" encryptedKeyValue=")" + b64(aes(key_for("\x14\x6E\x0B\xE7\xAB\xAC\xD0\xD6"), pw_salt, package_key)) +
      R"("/></keyEncryptor></keyEncryptors></encryption>)";
  return compound_file_of(
      {{u"EncryptionInfo", u16(4) + u16(4) + u32(0x40) + xml}, {u"EncryptedPackage", package.substr(0, package.size() - cut)}});
}


}  // namespace ruvarivedo::testing::office_encryption
