/*
 * Makes the service's RSA key, keeps it in the store as PEM text, and signs and checks JWTs with
 * it. load_or_create_key runs first; the SigningKey it returns is passed to the other functions,
 * which parse the PEM again on each call. check_jwt verifies against the same public_jwk that
 * describes the key to others.
 */
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <mutex>

#include "account/crypto.hpp"
#include "keys.hpp"

namespace sandbox {
namespace {

using ruvarivedo::account::base64url_encode;
using json = nlohmann::json;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Gives a null Pkey when the text is not a readable key, which load_or_create_key uses as its
// test. The BIO reads pem in place, without a copy.
Pkey read_private(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return Pkey(k);
}

// Gives the number as big-endian bytes without leading zeros, the form a JWK needs: an exponent of
// 65537 gives 01 00 01, encoded "AQAB".
std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return {};
  std::string bytes(std::size_t(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

}  // namespace

std::expected<SigningKey, std::string> load_or_create_key(Store& store) {
  std::lock_guard lock(store.mutex);
  auto pem = meta(store, "signing_key");
  auto kid = meta(store, "signing_kid");
  // Reused only if both values exist and the key parses. Otherwise both are replaced, and tokens
  // signed with the former key no longer verify.
  if (pem && kid && read_private(*pem)) return SigningKey{*kid, *pem};
  Pkey key(EVP_RSA_gen(2048));
  if (!key) return std::unexpected("RSA key generation failed");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so it is copied before BIO_free.
  std::string text(data, std::size_t(len));
  BIO_free(bio);
  SigningKey k{"sbx-" + ruvarivedo::account::random_urlsafe(9), text};
  if (!set_meta(store, "signing_key", k.private_pem) || !set_meta(store, "signing_kid", k.kid))
    return std::unexpected("cannot store the signing key: " + store.conn.last_error().message);
  return k;
}

std::string sign_jwt(const SigningKey& key, const json& claims) {
  json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", key.kid}};
  std::string input = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  Pkey pk = read_private(key.private_pem);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t len = 0;
  std::string sig;
  // The call with a null buffer only asks for the signature's size; the second one writes it and
  // sets the real length.
  if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pk.get()) == 1 &&
      EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1) {
    sig.resize(len);
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    sig.resize(len);
  }
  EVP_MD_CTX_free(md);
  return input + "." + base64url_encode(sig);
}

json public_jwk(const SigningKey& key) {
  Pkey pk = read_private(key.private_pem);
  return {{"kty", "RSA"},
          {"use", "sig"},
          {"alg", "RS256"},
          {"kid", key.kid},
          {"n", base64url_encode(bn_param(pk.get(), OSSL_PKEY_PARAM_RSA_N))},
          {"e", base64url_encode(bn_param(pk.get(), OSSL_PKEY_PARAM_RSA_E))}};
}

std::optional<json> check_jwt(const SigningKey& key, const std::string& token, std::uint64_t now) {
  auto parts = ruvarivedo::account::split_jwt(token);
  // The algorithm is fixed here, not chosen by the token: a header with "none" or "HS256" is
  // refused before any signature check.
  if (!parts || parts->header.value("alg", "") != "RS256") return std::nullopt;
  if (!ruvarivedo::account::verify_rs256(public_jwk(key), parts->signing_input, parts->signature)) return std::nullopt;
  auto exp = parts->payload.find("exp");
  // A token without a numeric exp is refused; one whose exp equals now still passes.
  if (exp == parts->payload.end() || !exp->is_number() || exp->get<double>() < double(now)) return std::nullopt;
  return parts->payload;
}

}  // namespace sandbox
