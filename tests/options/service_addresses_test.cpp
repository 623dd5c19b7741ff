#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "options/service_addresses.hpp"

namespace ruvarivedo::options {
namespace {

TEST(ServiceAddresses, TheTestSettingNamesTheServiceOrIsRefused) {
  const ServiceAddresses local{"http://127.0.0.1:41000", "http://127.0.0.1:41000/api", "http://127.0.0.1:41000/editor",
                               std::nullopt};
  auto with_port = [](ServiceAddresses a, std::uint16_t p) {
    a.sign_in_port = p;
    return a;
  };
  struct Case {
    const char* base;
    const char* port;
    std::optional<ServiceAddresses> addresses;  // when accepted
    std::string error;                          // empty: accepted
  };
  const Case cases[] = {
      // Unset: the build's addresses stay, whatever the port says.
      {nullptr, nullptr, std::nullopt, ""},
      {"", "41001", std::nullopt, ""},
      {"http://127.0.0.1:41000", nullptr, local, ""},
      {"http://127.0.0.1:41000/", "", local, ""},
      {"http://127.0.0.1:41000", "41001", with_port(local, 41001), ""},
      {"https://account.example", nullptr,
       ServiceAddresses{"https://account.example", "https://account.example/api", "https://account.example/editor",
                        std::nullopt},
       ""},
      // A setting that is set but wrong stops the start rather than falling back unseen.
      {"http://account.example", nullptr, std::nullopt,
       "L'adresse du serveur de connexion doit commencer par https:// (elle reçoit vos identifiants)."},
      {"http://127.0.0.1:41000", "0", std::nullopt, "Port de connexion invalide : 0"},
      {"http://127.0.0.1:41000", "65536", std::nullopt, "Port de connexion invalide : 65536"},
      {"http://127.0.0.1:41000", "41001x", std::nullopt, "Port de connexion invalide : 41001x"},
      {"http://127.0.0.1:41000", "-1", std::nullopt, "Port de connexion invalide : -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base ? c.base : "(unset)") + " " + (c.port ? c.port : "(unset)"));
    auto r = service_addresses_from(c.base, c.port);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, c.addresses);
  }
}

TEST(ServiceAddresses, ThePageGetsThemAsAFrozenAsciiScript) {
  ServiceAddresses a{"http://127.0.0.1:41000", "http://127.0.0.1:41000/api", "http://127.0.0.1:41000/é\u2028", 41001};
  const std::string script = app::page_services_script(a);
  for (unsigned char c : script) EXPECT_LT(c, 0x80) << script;
  const std::string head = "Object.defineProperty(window, '__RUVARIVEDO_SERVICES__', {value: Object.freeze(";
  ASSERT_TRUE(script.starts_with(head)) << script;
  auto end = script.rfind("), writable: false");
  ASSERT_NE(end, std::string::npos) << script;
  EXPECT_EQ(nlohmann::json::parse(script.substr(head.size(), end - head.size())),
            nlohmann::json({{"issuerUrl", a.issuer}, {"apiUrl", a.api}, {"editorUrl", a.editor}, {"redirectPort", 41001}}));
  a.sign_in_port.reset();
  EXPECT_EQ(app::page_services_script(a).find("redirectPort"), std::string::npos);
}

}  // namespace
}  // namespace ruvarivedo::options
