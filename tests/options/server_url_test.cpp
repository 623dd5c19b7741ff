#include <gtest/gtest.h>

#include "i18n/text.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::options {
namespace {

TEST(CheckServerUrl, AcceptsHttpsAndLoopbackHttpOnly) {
  const std::string must = "L'adresse de l'API doit commencer par https:// (elle reçoit vos identifiants).";
  struct Case {
    const char* address;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"https://api.example.com/v1", ""},
      {"  https://api.example.com  ", ""},
      {"HTTPS://API.EXAMPLE.COM", ""},
      {"http://127.0.0.1:47900/api", ""},
      {"http://localhost/", ""},
      {"http://LocalHost:8080", ""},
      {"http://[::1]:9/", ""},
      // Compared after the parser's normalisation.
      {"http://127.1/", ""},
      {"http://[0:0::1]/", ""},
      {"http://api.example.com", must},
      {"http://127.0.0.2/", must},
      {"http://localhost.example.com/", must},
      {"ftp://api.example.com", must},
      {"mailto:support@example.com", must},
      {"data:text/html,<b>x</b>", must},
      {"javascript:alert(1)", must},
      {" JavaScript:void(0) ", must},
      {"file:///etc/passwd", must},
      {"not a url", "Adresse de l'API invalide : not a url"},
      {" ", "Adresse de l'API invalide :  "},
      {"", "Adresse de l'API invalide : "},
  };
  for (const auto& c : cases) {
    auto r = check_server_url(c.address, "de l'API");
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.address << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.address;
      EXPECT_EQ(r.error().message, c.error) << c.address;
    }
  }
}

TEST(CheckServerUrl, LabelAndMessageFollowTheLanguage) {
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(check_server_url("http://example.com", "de l'éditeur").error().message,
            "The editor address must start with https:// (it receives your credentials).");
  EXPECT_EQ(check_server_url(" x y ", "du rapport").error().message, "Invalid report address:  x y ");
  i18n::set_ui_language(i18n::Language::French);
  EXPECT_EQ(check_server_url("https://h/p", "de l'API")->host, "h");
}

}  // namespace
}  // namespace ruvarivedo::options
