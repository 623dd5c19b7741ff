// The token endpoint against a loopback double, and the identity-token check.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include <fmt/format.h>

#include "account/crypto.hpp"
#include "account/tokens.hpp"
#include "support/temp_home.hpp"
#include "test_keys.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::account {
namespace {

using json = nlohmann::json;
using ruvarivedo::testing::TestKey;

TEST(Pkce, ValuesOfOneSignIn) {
  // Unpadded base64url carries 6 bits a character: 64 bytes are 512 bits, so 86 characters, and 24
  // bytes give exactly 32.
  auto verifier = random_urlsafe(64);
  EXPECT_EQ(verifier.size(), 86u);
  EXPECT_EQ(random_urlsafe(24).size(), 32u);
  EXPECT_NE(random_urlsafe(24), random_urlsafe(24));
  // Reference value computed with another implementation (Python hashlib + base64).
  EXPECT_EQ(code_challenge("dBjftJeZ4CK-RHWZCE1ydnjHvw5vJeUnJJg-ZJBaKmE"), "5qvFkCgmlhcoRtl26xsOs-dYNW9TP8TWZ9HhZ7KpUOw");
  EXPECT_EQ(base64url_decode(base64url_encode("\xff\xfe\x01")), "\xff\xfe\x01");
  // The fifth character stands alone after a group of four, and its 6 bits cannot make a byte.
  EXPECT_FALSE(base64url_decode("abcde"));
  EXPECT_FALSE(base64url_decode("ab+/"));
}

// Loopback server with one canned answer. The handler runs on a server thread, so it takes the
// same mutex as answer(): a request gets a status and body that were set together.
struct TokenDouble {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<int> status{200};
  std::string body;
  std::string received;
  std::mutex mutex;
  TokenDouble() {
    server.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      received = req.body;
      res.status = status;
      res.set_content(body, "application/json");
    });
    // Binding comes before the thread starts, so port is settled for issuer(), and the wait below
    // keeps a test from sending a request before the server runs.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    ruvarivedo::testing::wait_or_throw([this] { return server.is_running(); }, "the token double");
  }
  ~TokenDouble() {
    // stop() ends listen_after_bind, which lets join() return; the thread uses server, so it must
    // finish before the members are destroyed.
    server.stop();
    thread.join();
  }
  void answer(int s, std::string b) {
    std::lock_guard lock(mutex);
    status = s;
    body = std::move(b);
  }
  // The double serves /token alone, so with these two trailing slashes a request succeeds only if
  // token_request trims them before adding its path.
  std::string issuer() const { return fmt::format("http://127.0.0.1:{}//", port); }
};

TEST(TokenRequest, AnswersAndRefusals) {
  ruvarivedo::testing::TempHome home;
  TokenDouble d;
  d.answer(200, R"({"access_token":"A","expires_in":30,"token_type":"Bearer"})");
  auto ok = token_request(d.issuer(), {{"grant_type", "refresh_token"}, {"refresh_token", "r t"}, {"client_id", "c"}});
  ASSERT_TRUE(ok) << ok.error().message.message;
  EXPECT_EQ(ok->access_token, "A");
  EXPECT_EQ(ok->expires_in, 30u);
  EXPECT_FALSE(ok->refresh_token);
  EXPECT_EQ(d.received, "grant_type=refresh_token&refresh_token=r+t&client_id=c");

  std::string long_text(1000, 'x');
  // Here refused is true for 400 and 401 alone. The refusal shows error_description, or error if
  // there is no description; a description that isn't a string brings up the raw body instead. Raw
  // text is cut to 200 characters. The truncated body has 47 characters, so the reader reports its
  // end at column 48.
  struct Case {
    int status;
    std::string body;
    std::string message;
    bool refused;
  } cases[] = {
      {200, R"({"refresh_token":"R"})", "Réponse /token illisible : missing field `access_token`", false},
      {200, R"({"access_token":"A","expires_in":-5})", "Réponse /token illisible : invalid value for `expires_in`: expected u64", false},
      // Cut off inside the refresh token: the reader's text names the place, never the token.
      {200, R"({"access_token":"A","refresh_token":"R-SECRET-1)",
       "Réponse /token illisible : parse error at line 1, column 48: syntax error while parsing value - invalid string: "
       "missing closing quote", false},
      {400, R"({"error":"invalid_grant","error_description":"révoqué"})",
       "Connexion refusée par account (HTTP 400 Bad Request) : révoqué", true},
      {401, R"({"error":"invalid_client"})", "Connexion refusée par account (HTTP 401 Unauthorized) : invalid_client", true},
      {400, R"({"error":"e","error_description":5})",
       R"(Connexion refusée par account (HTTP 400 Bad Request) : {"error":"e","error_description":5})", true},
      {401, long_text, "Connexion refusée par account (HTTP 401 Unauthorized) : " + long_text.substr(0, 200), true},
      {500, "{}", "Le serveur de connexion ne répond pas correctement (HTTP 500 Internal Server Error), réessayez dans un instant.", false},
      {403, "{}", "Le serveur de connexion ne répond pas correctement (HTTP 403 Forbidden), réessayez dans un instant.", false},
      {599, "{}", "Le serveur de connexion ne répond pas correctement (HTTP 599 <unknown status code>), réessayez dans un instant.", false},
  };
  for (const auto& c : cases) {
    d.answer(c.status, c.body);
    auto r = token_request(d.issuer(), {{"grant_type", "x"}});
    ASSERT_FALSE(r) << c.body;
    // A prefix is compared for every status; on 200 the whole message must match, which proves
    // that nothing from the body trails after the parse error.
    EXPECT_EQ(r.error().message.message.substr(0, c.message.size()), c.message) << c.body;
    EXPECT_EQ(r.error().refused, c.refused) << c.body;
    if (c.status == 200) {
      EXPECT_EQ(r.error().message.message, c.message) << c.body;
    }
  }
}

TEST(TokenRequest, UnreachableServer) {
  ruvarivedo::testing::TempHome home;
  int port;
  {
    // The double is gone at the end of this block, so the port was valid a moment ago but no
    // longer has its listener.
    TokenDouble d;
    port = d.port;
  }
  auto r = token_request(fmt::format("http://127.0.0.1:{}", port), {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.message.starts_with(
      "Serveur de connexion injoignable : vérifiez votre connexion à Internet, puis réessayez. ("));
  EXPECT_FALSE(r.error().refused);
}

TEST(TokenResponseReader, Forms) {
  // A JSON array is read by position, with id_token third, and null is accepted for an optional
  // field. Trailing whitespace is fine, other trailing text is not.
  EXPECT_TRUE(parse_token_response(R"(["A", null, "I", 5])"));
  EXPECT_EQ(parse_token_response(R"(["A", null, "I", 5])")->id_token, "I");
  EXPECT_TRUE(parse_token_response("{\"access_token\":\"A\",\"id_token\":null}  \n"));
  EXPECT_FALSE(parse_token_response(R"({"access_token":"A"} x)"));
  EXPECT_FALSE(parse_token_response(R"({"access_token":"A","expires_in":1.5})"));
}

// The tests act as issuer: claims() gives a valid set, TestKey::sign turns it into a token, and
// check() verifies that at the fixed time now, so expiry doesn't depend on the real clock.
class IdToken : public ::testing::Test {
 protected:
  // Static, so the slow 2048-bit key generation runs once for the whole program instead of once
  // per test.
  inline static TestKey k1{"k1"}, k2{"k2"};
  // The issuer has trailing slashes that the iss claim lacks; tokens pass because the comparison
  // disregards them.
  OAuthConfig config{"https://account.example//", "ruvarivedo-desktop", 47821};
  std::uint64_t now = 1'800'000'000;

  json claims(std::int64_t exp_offset = 600) const {
    return {{"iss", "https://account.example"}, {"aud", "ruvarivedo-desktop"}, {"exp", std::int64_t(now) + exp_offset},
            {"user_uuid", "u-1"}, {"email", "a@b.fr"}, {"technical_id", "T-1"}, {"zoneinfo", "Europe/Paris"}};
  }
  Result<UserProfile> check(const std::string& token, const json& jwks) {
    auto parts = split_jwt(token);
    return verify_id_token_with(config, token, parts ? parts->header : json::object(), jwks, now);
  }
  static std::string err(const Result<UserProfile>& r) { return r ? "OK " + r->email : r.error().message; }
};

TEST_F(IdToken, AcceptsAGoodTokenAndMapsItsClaims) {
  json set = {{"keys", {k1.jwk(), k2.jwk()}}};
  auto r = check(k1.sign(claims()), set);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->userUuid, "u-1");
  EXPECT_EQ(r->technicalId, "T-1");
  EXPECT_EQ(r->timezone, "Europe/Paris");
  EXPECT_FALSE(r->isAdmin);
  // No kid: every key is tried in turn; an audience list naming the client is fine.
  auto c = claims();
  // Two plain strings in braces become a JSON array; nlohmann makes an object only when every
  // element is a pair led by a string.
  c["aud"] = {"other", "ruvarivedo-desktop"};
  EXPECT_EQ(err(check(k2.sign(c, {{"alg", "RS256"}}), {{"keys", {k1.jwk(false), k2.jwk(false)}}})), "OK a@b.fr");
}

TEST_F(IdToken, Refusals) {
  json set = {{"keys", {k1.jwk()}}};
  const std::string clock =
      "L'horloge de cet ordinateur n'est pas à l'heure (écart de plus de 5 minutes) : la connexion est refusée. "
      "Activez la mise à l'heure automatique dans les réglages de date et d'heure, puis reconnectez-vous.";
  auto wrong_aud = claims();
  wrong_aud["aud"] = "someone-else";
  auto wrong_iss = claims();
  wrong_iss["iss"] = "https://evil.example";
  auto no_exp = claims();
  no_exp.erase("exp");
  // The HS256 token is keyed with the public modulus, the classic confusion attack.
  auto hs = ruvarivedo::testing::sign_hs256(claims(), k1.jwk()["n"].get<std::string>(), "k1");
  // The set holds k1 alone. An unknown kid is refused though k1 did sign that token, and kid k1 on
  // a token signed by k2 fails at the signature. A token 240 seconds past exp is within the
  // 300-second tolerance; at 360 seconds it gets the clock message.
  struct Case {
    std::string token;
    std::string message;
  } cases[] = {
      {k1.sign(claims(), {{"alg", "RS256"}, {"kid", "unknown"}}),
       "id_token : aucune clé de signature correspondante publiée par account."},
      {hs, "id_token refusé : InvalidAlgorithm"},
      {k1.sign(wrong_aud), "id_token refusé : InvalidAudience"},
      {k1.sign(wrong_iss), "id_token refusé : InvalidIssuer"},
      {k1.sign(no_exp), "id_token refusé : Missing required claim: exp"},
      {k2.sign(claims(), {{"alg", "RS256"}, {"kid", "k1"}}), "id_token refusé : InvalidSignature"},
      {k1.sign(claims(-240)), "OK a@b.fr"},
      {k1.sign(claims(-360)), clock},
  };
  for (const auto& c : cases) EXPECT_EQ(err(check(c.token, set)), c.message) << c.token;
}

// Only a key published for signatures verifies: one marked for encryption (or anything but
// "sig") is passed over, with its kid or without.
TEST_F(IdToken, OnlySigningKeysVerify) {
  auto marked = [](json key, json use) {
    key["use"] = std::move(use);
    return key;
  };
  const std::string none = "id_token : aucune clé de signature correspondante publiée par account.";
  // k1 signs every token and each listed key is k1's, so the signature fits in all cases and the
  // marking alone decides. A key with no use field is accepted.
  struct Case {
    json keys;
    std::string token;
    std::string result;
  } cases[] = {
      {{marked(k1.jwk(), "enc")}, k1.sign(claims()), none},
      {{marked(k1.jwk(false), "enc")}, k1.sign(claims(), {{"alg", "RS256"}}), none},
      {{marked(k1.jwk(), 1)}, k1.sign(claims()), none},
      {{marked(k1.jwk(), "sig")}, k1.sign(claims()), "OK a@b.fr"},
      {{k1.jwk()}, k1.sign(claims()), "OK a@b.fr"},
      // The encryption key is skipped; the signing key behind it still verifies.
      {{marked(k1.jwk(false), "enc"), marked(k1.jwk(false), "sig")}, k1.sign(claims(), {{"alg", "RS256"}}),
       "OK a@b.fr"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(check(c.token, {{"keys", c.keys}})), c.result) << c.keys.dump();
}

TEST(ProfileFromClaims, Mapping) {
  // An empty email or technical_id counts as present, and the string yes does not make an admin.
  // With no name, onBehalfOf falls back to company.
  auto p = profile_from_claims({{"user_uuid", "u"}, {"email", ""}, {"technical_id", ""}, {"is_admin", "yes"},
                                {"on_behalf_of", {{"company", "ACME"}}}, {"locale", "en"}});
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->isAdmin);
  EXPECT_EQ(p->onBehalfOf, "ACME");
  EXPECT_EQ(p->locale, "en");
  // A name that is there but isn't a string gives no value at all; company is not used in its
  // place.
  auto named = profile_from_claims({{"user_uuid", "u"}, {"email", "e"}, {"technical_id", "t"},
                                    {"on_behalf_of", {{"name", 3}, {"company", "ACME"}}}});
  EXPECT_FALSE(named->onBehalfOf);
  EXPECT_EQ(profile_from_claims({{"user_uuid", "u"}, {"email", "e"}}).error().message,
            "Aucun compte Rovure n'est associé à votre profil. Contactez le support.");
  // An array has no claims, so the first one missed, user_uuid, is reported; below, email is
  // likewise reported before technical_id.
  EXPECT_EQ(profile_from_claims(json::array()).error().message, "Identité SSO incomplète : user_uuid manquant.");
  EXPECT_EQ(profile_from_claims({{"user_uuid", "u"}}).error().message, "Identité SSO incomplète : email manquant.");
}

}  // namespace
}  // namespace ruvarivedo::account
