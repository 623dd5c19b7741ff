/*
 * Makes RSA keys and compact JWTs in memory, so that a test can play the issuer. A TestKey holds a
 * private key; jwk() exports its public half for a key set, and sign() returns a
 * header.claims.signature token that this export verifies. sign_hs256 builds the same three-part
 * shape with a shared-secret MAC in place of the RSA signature.
 */
#pragma once
// RSA keys and signed tokens for the identity-token tests.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "account/crypto.hpp"

namespace ruvarivedo::testing {

struct TestKey {
  // Copies of a TestKey share this one key, and the last owner frees it through EVP_PKEY_free.
  std::shared_ptr<EVP_PKEY> key;
  std::string kid;

  explicit TestKey(std::string id) : key(EVP_RSA_gen(2048), EVP_PKEY_free), kid(std::move(id)) {}
  // A key given as a PEM private key (the service's own, read from its state).
  TestKey(const std::string& pem, std::string id) : kid(std::move(id)) {
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    key.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr), EVP_PKEY_free);
    BIO_free(bio);
  }

  static std::string bn(EVP_PKEY* k, const char* name) {
    BIGNUM* b = nullptr;
    // With b null, OpenSSL allocates the number, so it is ours to free below.
    EVP_PKEY_get_bn_param(k, name, &b);
    // BN_num_bytes gives the shortest length, without leading zero bytes, as a JWK needs: 65537
    // becomes the three bytes 01 00 01.
    std::string out(std::size_t(BN_num_bytes(b)), '\0');
    BN_bn2bin(b, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(b);
    return out;
  }

  nlohmann::json jwk(bool with_kid = true) const {
    nlohmann::json j = {{"kty", "RSA"},
                        {"n", account::base64url_encode(bn(key.get(), OSSL_PKEY_PARAM_RSA_N))},
                        {"e", account::base64url_encode(bn(key.get(), OSSL_PKEY_PARAM_RSA_E))}};
    if (with_kid) j["kid"] = kid;
    return j;
  }

  std::string sign(const nlohmann::json& claims, nlohmann::json header = nullptr) const {
    // A header passed in replaces the default whole, so leaving out kid gives a token without one.
    if (header.is_null()) header = {{"alg", "RS256"}, {"kid", kid}};
    std::string input = account::base64url_encode(header.dump()) + "." + account::base64url_encode(claims.dump());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    std::size_t len = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key.get());
    // With no buffer this call only reports the size needed; the second one signs.
    EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string sig(len, '\0');
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(md);
    return input + "." + account::base64url_encode(sig);
  }
};

// A token signed with HMAC-SHA256 under the given secret.
inline std::string sign_hs256(const nlohmann::json& claims, const std::string& secret, const std::string& kid) {
  nlohmann::json header = {{"alg", "HS256"}, {"kid", kid}};
  std::string input = account::base64url_encode(header.dump()) + "." + account::base64url_encode(claims.dump());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(input.data()),
       input.size(), mac, &len);
  return input + "." + account::base64url_encode(std::string(reinterpret_cast<char*>(mac), len));
}

}  // namespace ruvarivedo::testing
