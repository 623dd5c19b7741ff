// The account's senders as GET /senders lists them, and the wording of the API's refusal codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "campaign/message/sender_checks.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::message {
namespace {

using json = nlohmann::json;

// Checks how an address is judged against the account's sender lists and how refusals are worded.
// The status tests feed hand-written answers, malformed ones included, and the reply-to test
// builds on the same kind of answer to get either no value or a sentence for the user. The wording
// depends on an interface language held outside the tests, so those that switch it to English put
// French back before going on.
TEST(SenderChecks, StatusOfAnAddress) {
  // The OK list mixes in stray spaces, capitals, a number and a null: text is compared trimmed and
  // without case, and entries that are not strings are skipped.
  const json senders = {{"OK", {" Marie@Shop.Test ", "*@brand.test", 12, nullptr}},
                        {"PENDING", {"new@shop.test", "*@later.test", "marie@shop.test"}},
                        {"Other", {"x@y.test"}}};
  struct Case {
    json answer;
    const char* address;
    SenderStatus status;
  };
  // A wildcard covers its own domain but not a subdomain, and needs an address with an @. Lists
  // under other keys are ignored. An answer of the wrong shape, even one that contains the
  // address, gives absent and no error.
  for (const auto& c : std::vector<Case>{
           {senders, "marie@shop.test", SenderStatus::validated},  // in both lists: validated
           {senders, "  MARIE@shop.TEST", SenderStatus::validated},
           {senders, "anyone@Brand.Test", SenderStatus::validated},
           {senders, "anyone@sub.brand.test", SenderStatus::absent},
           {senders, "new@shop.test", SenderStatus::pending},
           {senders, "who@later.test", SenderStatus::pending},
           {senders, "x@y.test", SenderStatus::absent},
           {senders, "brand.test", SenderStatus::absent},
           {json{{"OK", "marie@shop.test"}}, "marie@shop.test", SenderStatus::absent},
           {json(nullptr), "marie@shop.test", SenderStatus::absent},
           {json::array({"marie@shop.test"}), "marie@shop.test", SenderStatus::absent},
           {json("marie@shop.test"), "marie@shop.test", SenderStatus::absent},
       })
    EXPECT_EQ(sender_status(c.answer, c.address), c.status) << c.answer.dump() << " " << c.address;
  EXPECT_TRUE(sender_list_matches("a@d.test", "d.test", json::array({"*@D.TEST"})));
  // The list itself has to be an array; an object holding the address does not match.
  EXPECT_FALSE(sender_list_matches("a@d.test", "d.test", json::object({{"OK", "a@d.test"}})));
}

TEST(SenderChecks, ReplyToRefusals) {
  const json senders = {{"OK", {"ok@shop.test"}}, {"PENDING", {"wait@shop.test"}}};
  // No value means the address may be used; otherwise the value is the sentence to show.
  EXPECT_EQ(check_reply_to_authorized(senders, "OK@Shop.test"), std::nullopt);
  // The sentence quotes the address with the capitals the user typed, although the comparison
  // ignores them.
  EXPECT_EQ(check_reply_to_authorized(senders, "Wait@Shop.test"),
            "L'adresse de réponse « Wait@Shop.test » attend sa validation : cliquez sur le lien reçu dans cette boîte "
            "(« Gérer mes expéditeurs » pour le renvoyer).");
  EXPECT_EQ(check_reply_to_authorized(senders, "Other@Shop.test"),
            "L'adresse de réponse « Other@Shop.test » n'est pas un expéditeur autorisé : ajoutez-la (« Gérer mes "
            "expéditeurs »), ou retirez-la des « Options du message » (les réponses iront à l'expéditeur).");
  i18n::set_ui_language(i18n::Language::English);
  // The result is kept so that French can be restored before the comparison. A null answer leads
  // to the refusal for an unknown sender, not to a failure.
  auto english = check_reply_to_authorized(json(nullptr), "r@x.test");
  i18n::set_ui_language(i18n::Language::French);
  EXPECT_EQ(english, "The reply-to address “r@x.test” is not an authorized sender: add it (“Manage my senders”), or "
                     "remove it from the “Message options” (replies will go to the sender).");
}

TEST(SenderChecks, RefusalCodes) {
  struct Case {
    const char* code;
    const char* french;
    const char* english;
  };
  // An empty code gets a general wording, and a code without a wording of its own is shown as it
  // came.
  for (const auto& c : std::vector<Case>{
           {"", "refusé par l'API", "refused by the API"},
           {"NOT_ENOUGH_CREDIT", "crédit insuffisant à cette date", "not enough credit at that date"},
           {"TOO_FAR_IN_FUTURE", "date à plus de 90 jours", "date more than 90 days ahead"},
           {"NOT_ENOUGH_CREDIT_DAY", "au-delà du quota journalier de ce jour", "beyond the daily quota of that day"},
           {"NOT_ENOUGH_CREDIT_SEND", "au-delà du nombre maximal d'e-mails par envoi",
            "beyond the maximum number of emails per sending"},
           {"SENDING_SERVICE_INACTIVE", "service d'envoi désactivé sur ce compte", "sending service disabled on this account"},
           {"SOMETHING_NEW", "SOMETHING_NEW", "SOMETHING_NEW"},
       }) {
    // The expected text goes through the same hyphen treatment as the real one, since some
    // wordings contain "e-mail" and a plain comparison could differ there.
    EXPECT_EQ(api_refusal_text(c.code), i18n::nobreak_email_hyphen(c.french)) << c.code;
    i18n::set_ui_language(i18n::Language::English);
    EXPECT_EQ(api_refusal_text(c.code), i18n::nobreak_email_hyphen(c.english)) << c.code;
    // The first check of the next case expects French, so the language is put back within the
    // loop.
    i18n::set_ui_language(i18n::Language::French);
  }
}

}  // namespace
}  // namespace ruvarivedo::message
