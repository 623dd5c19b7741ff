/*
 * Wraps OpenSSL for the sign-in: hashes, random text, the splitting of a JWT and the check of its
 * RS256 signature. split_jwt produces the signing_input and signature that verify_rs256 takes
 * together with one JWK; splitting alone proves nothing about who signed the token. Hash and
 * random failures throw, while a bad token or key comes back as error text. The state shared
 * between calls is OpenSSL's per-thread error queue, which is emptied after a failure is described
 * and after a signature check.
 */
#include "account/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include <memory>
#include <stdexcept>

#include "base/try.hpp"

namespace ruvarivedo::account {
namespace {

// Reports the oldest queued OpenSSL error and drops the rest, so that a later failure is not
// explained by a stale entry. With an empty queue the text is `what` alone.
std::string openssl_error(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(what);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return fmt::format("{} ({})", what, buf);
}

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using BldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

}  // namespace

// The result is the 32 raw digest bytes, not hexadecimal text.
std::string sha256(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 unavailable");
  return std::string(reinterpret_cast<char*>(md), len);
}

// `count` is in random bytes, not characters: 24 bytes become 32 characters of base64url.
std::string random_urlsafe(std::size_t count) {
  std::string buf(count, '\0');
  // A failing generator must throw: the buffer still holds zeros and would otherwise be encoded as
  // if it were random.
  if (count && RAND_bytes(reinterpret_cast<unsigned char*>(buf.data()), int(count)) != 1)
    throw std::runtime_error("secure random generator unavailable");
  return base64url_encode(buf);
}

std::string code_challenge(std::string_view verifier) { return base64url_encode(sha256(verifier)); }

std::expected<JwtParts, std::string> split_jwt(std::string_view token) {
  auto d1 = token.find('.');
  if (d1 == std::string_view::npos) return std::unexpected("not a JWT (no \".\")");
  auto d2 = token.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::unexpected("not a JWT (two parts only)");
  if (token.find('.', d2 + 1) != std::string_view::npos) return std::unexpected("not a JWT (more than three parts)");
  // Parsing runs with exceptions off, so malformed JSON arrives as a discarded value and becomes
  // an error that names the part.
  auto part = [&](std::string_view text, const char* name) -> std::expected<nlohmann::json, std::string> {
    auto bytes = base64url_decode(text);
    if (!bytes) return std::unexpected(fmt::format("{}: invalid base64url", name));
    auto j = nlohmann::json::parse(*bytes, nullptr, false);
    if (j.is_discarded()) return std::unexpected(fmt::format("{}: invalid JSON", name));
    if (!j.is_object()) return std::unexpected(fmt::format("{}: not a JSON object", name));
    return j;
  };
  JwtParts p;
  auto h = TRY(part(token.substr(0, d1), "header"));
  p.header = std::move(h);
  auto pl = TRY(part(token.substr(d1 + 1, d2 - d1 - 1), "payload"));
  p.payload = std::move(pl);
  auto sig = base64url_decode(token.substr(d2 + 1));
  if (!sig) return std::unexpected("signature: invalid base64url");
  p.signature = std::move(*sig);
  // The signature covers the received text, so this is cut from the token and not rebuilt from the
  // decoded JSON. For "aa.bb.cc", d1 is 2 and d2 is 5: the payload is "bb" and the signing input
  // "aa.bb".
  p.signing_input = std::string(token.substr(0, d2));
  return p;
}

std::expected<void, std::string> verify_rs256(const nlohmann::json& jwk, std::string_view signing_input,
                                              std::string_view signature) {
  if (!jwk.is_object()) return std::unexpected("key is not an object");
  auto kty = jwk.find("kty");
  if (kty == jwk.end() || !kty->is_string() || *kty != "RSA") return std::unexpected("key type is not RSA");
  // "alg" is optional in a JWK: an absent one passes, and a string other than "RS256" refuses the
  // key.
  if (auto alg = jwk.find("alg"); alg != jwk.end() && alg->is_string() && *alg != "RS256")
    return std::unexpected(fmt::format("key algorithm {} is not RS256", alg->get<std::string>()));
  auto member = [&](const char* k) -> std::optional<std::string> {
    auto it = jwk.find(k);
    if (it == jwk.end() || !it->is_string()) return std::nullopt;
    return base64url_decode(it->get<std::string>());
  };
  auto n = member("n");
  auto e = member("e");
  if (!n || !e || n->empty() || e->empty()) return std::unexpected("key without a readable modulus or exponent");

  // BN_bin2bn reads big-endian bytes, the order a JWK uses: 01 00 01 becomes 65537.
  BnPtr bn_n(BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()), int(n->size()), nullptr));
  BnPtr bn_e(BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()), int(e->size()), nullptr));
  // The builder refers to the two numbers without copying them, so bn_n and bn_e must live until
  // OSSL_PARAM_BLD_to_param has run.
  BldPtr bld(OSSL_PARAM_BLD_new());
  if (!bn_n || !bn_e || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()))
    return std::unexpected(openssl_error("RSA key cannot be built"));
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  CtxPtr kctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !kctx || EVP_PKEY_fromdata_init(kctx.get()) != 1 ||
      EVP_PKEY_fromdata(kctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return std::unexpected(openssl_error("RSA key cannot be built"));
  // EVP_PKEY_fromdata hands over ownership through `raw`; from here the key is freed on each
  // return.
  PkeyPtr key(raw);
  if (EVP_PKEY_get_bits(key.get()) < 2048) return std::unexpected("RSA key shorter than 2048 bits");

  MdCtxPtr md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return std::unexpected(openssl_error("signature check unavailable"));
  // Only 1 means that the signature holds. A mismatch gives 0 and other failures may be negative,
  // so the result must not be tested as a plain boolean.
  int ok = EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size());
  ERR_clear_error();
  if (ok != 1) return std::unexpected("InvalidSignature");
  return {};
}

}  // namespace ruvarivedo::account
