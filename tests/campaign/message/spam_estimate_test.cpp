// The checklist's antispam point: the server's analysis when there is one, else the local rules,
// their weights, score, status and wording.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "campaign/message/spam_estimate.hpp"
#include "campaign/records/results_records.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::message {
namespace {

using json = nlohmann::json;

// Exercises antispam_point by comparing the whole returned SpamPoint: label, status, summary and
// details. `clean` builds facts that break no local rule, so a case changes only the fields it is
// about. When the facts point to an analysis, the point is built from the server's status and
// rules; otherwise the local rules add up their weights, and the sum decides status and wording.
// The wording follows a global interface language, which the last test switches and must put back.
SpamFacts clean() {
  SpamFacts f;
  f.html = "<p>Bonjour, voici nos nouveautés.</p>";
  f.sender = "contact@shop.test";
  f.subject = "Nouveautés de mars";
  return f;
}

TEST(SpamEstimate, ServerAnalysis) {
  struct Case {
    const char* status;
    const char* point_status;
    const char* summary;
  };
  // One analysis serves all four cases; only its status changes in the loop. Its rule text holds
  // HTML and its weight is 2.2, while the expected detail is "+2,2 : L'objet imite une réponse.":
  // tags removed and the weight signed with a French decimal comma.
  records::antispam::Analysis a{5.0, 5.0, "", {{"FAKE_REPLY", 2.2, "<p>L'objet imite une <b>réponse</b>.</p>"}}};
  // Score and threshold stay at 5 throughout, so the status text alone decides the outcome:
  // "warning" gives warn, "fail" gives error, and an unknown word such as "whatever" is treated
  // like "ok". The rule is listed as a detail even when the status is ok.
  for (const auto& c : std::vector<Case>{
           {"warning", "warn", "Quelques points à surveiller (score 5)."},
           {"fail", "error",
            "Risque spam élevé (score 5, seuil 5) : corrigez les points relevés dans « Analyse antispam »."},
           {"ok", "ok", "Aucun risque spam détecté."},
           {"whatever", "ok", "Aucun risque spam détecté."},
       }) {
    a.status = c.status;
    auto f = clean();
    f.analysis = &a;
    f.sender_noreply = true;  // the local rules are not consulted
    auto p = antispam_point(f);
    // Stops the test before the dereference below, which would be undefined on an empty optional.
    ASSERT_TRUE(p) << c.status;
    EXPECT_EQ(*p, (SpamPoint{"Analyse antispam", c.point_status, c.summary, {"+2,2 : L'objet imite une réponse."}}));
  }
  // No point at all without HTML or with an invalid sender, analysis or not.
  auto f = clean();
  f.analysis = &a;
  f.html = "";
  EXPECT_EQ(antispam_point(f), std::nullopt);
  // Starting again from `clean` drops the analysis, so the sender is refused on the local path,
  // while the empty HTML above was refused with an analysis set.
  f = clean();
  f.sender = "not an address";
  EXPECT_EQ(antispam_point(f), std::nullopt);
}

TEST(SpamEstimate, LocalRules) {
  // One false flag out of four costs 1 point and is named in the detail.
  const json spf_missing = {{"Domain", "shop.test"}, {"SPF_valid", false}, {"DKIM_valid", true}, {"DMARC_valid", true}, {"TRCK_valid", true}};
  // Absent flags count as not valid. With all four missing the weight is 10, not four times the
  // single point.
  const json none_valid = {{"Domain", "shop.test"}};
  const std::string prospect_html = "<p>Notre prospection continue.</p>";
  // The text shows bank.test but the link leads to evil.test, which costs 9 points whether or not
  // clicks are tracked.
  const std::string phishing = "<a href=\"https://evil.test/\">bank.test</a>";
  const std::string own_address = "<a href=\"https://shop.test/\">www.shop.test</a>";
  const std::string own_capital = "<a href=\"https://shop.test/\">WWW.shop.test</a>";
  struct Case {
    const char* name;
    // Each change edits a fresh copy of the clean facts. The lambdas that capture by reference use
    // the strings and JSON values declared above, which must outlive the loop.
    std::function<void(SpamFacts&)> change;
    const char* status;
    const char* summary;
    std::vector<std::string> details;
  };
  // In these cases a sum of 0 gives ok, 1 and 2 give info, and 5 or more gives warn, even with the
  // high-risk wording that goes with error on the server path. The reply prefix is recognised with
  // a space before the colon, as in "Re : votre commande".
  for (const auto& c : std::vector<Case>{
           {"clean", [](SpamFacts&) {}, "ok", "Aucun risque relevé par les règles Rovure.", {}},
           {"noreply webmail",
            [](SpamFacts& f) {
              f.sender = "noreply@gmail.test";
              // Both flags weigh separately: 10 for the no-reply address plus 2 for the webmail
              // domain gives the expected 12,0.
              f.sender_noreply = f.sender_on_webmail = true;
            },
            "warn", "Risque spam élevé (score 12,0) : corrigez les points relevés dans « Analyse antispam ».",
            {"Adresse d'expéditeur « noreply ». (+10)", "Expéditeur sur une messagerie grand public (gmail.test). (+2)"}},
           {"reply prefix", [](SpamFacts& f) { f.subject = "Re : votre commande"; }, "warn",
            "Risque spam élevé (score 5,0) : corrigez les points relevés dans « Analyse antispam ».",
            {"Objet qui imite une réponse (« Re: », « Fwd: »). (+5)"}},
           {"prospect in text and subject",
            [&](SpamFacts& f) {
              f.html = prospect_html;
              // The word is in both the HTML and the subject, yet the 2 points are counted once.
              f.subject = "Nos prospects";
            },
            "info", "Quelques points à surveiller (score 2,0).",
            {"Le mot « prospect » (ou « prospection ») apparaît dans le message. (+2)"}},
           {"reply-to same domain other case",
            [](SpamFacts& f) { f.reply_to = "Service@SHOP.test"; }, "ok", "Aucun risque relevé par les règles Rovure.", {}},
           {"reply-to elsewhere, no-reply",
            [](SpamFacts& f) {
              f.reply_to = "no-reply@other.test";
              // 10 for the no-reply address and 5 for the foreign domain make 15. The next case
              // shows that this flag has no effect while the reply address is empty.
              f.reply_to_noreply = true;
            },
            "warn", "Risque spam élevé (score 15,0) : corrigez les points relevés dans « Analyse antispam ».",
            {"Adresse de réponse « noreply ». (+10)", "Adresse de réponse sur un autre domaine que l'expéditeur. (+5)"}},
           {"empty reply-to flagged no-reply", [](SpamFacts& f) { f.reply_to_noreply = true; }, "ok",
            "Aucun risque relevé par les règles Rovure.", {}},
           {"misleading link", [&](SpamFacts& f) { f.html = phishing; }, "warn",
            "Risque spam élevé (score 9,0) : corrigez les points relevés dans « Analyse antispam ».",
            {"Lien dont le texte affiche une autre adresse que sa destination. (+9)"}},
           {"address as text, tracking off", [&](SpamFacts& f) { f.html = own_address; }, "ok",
            "Aucun risque relevé par les règles Rovure.", {}},
           {"address as text, tracking on",
            [&](SpamFacts& f) {
              f.html = own_address;
              f.track_emails = true;
            },
            "warn", "Risque spam élevé (score 9,0) : corrigez les points relevés dans « Analyse antispam ».",
            {"Lien dont le texte est une adresse : le suivi des clics la remplace et les filtres y voient de l'hameçonnage. "
             "Mettez un texte, ou désactivez le suivi de ce lien. (+9)"}},
           {"address as text with a capital prefix",
            [&](SpamFacts& f) {
              f.html = own_capital;
              f.track_emails = true;
            },
            "ok", "Aucun risque relevé par les règles Rovure.", {}},
           {"domain with SPF missing",
            [&](SpamFacts& f) {
              f.domains_answered = true;
              f.account_domain = &spf_missing;
            },
            "info", "Quelques points à surveiller (score 1,0).", {"Authentification incomplète du domaine : SPF. (+1)"}},
           {"domain with nothing valid",
            [&](SpamFacts& f) {
              f.domains_answered = true;
              f.account_domain = &none_valid;
            },
            "warn", "Risque spam élevé (score 10,0) : corrigez les points relevés dans « Analyse antispam ».",
            {"Authentification incomplète du domaine : SPF, DKIM, DMARC, tracking. (+10)"}},
           {"domain not on the account, strict DMARC",
            [](SpamFacts& f) {
              f.domains_answered = true;
              // No account domain is set although the domains were answered, so shop.test, taken
              // from the sender, counts as not authenticated: 10 points, plus 10 for the strict
              // policy.
              f.dmarc_policy = "reject";
            },
            "warn", "Risque spam élevé (score 20,0) : corrigez les points relevés dans « Analyse antispam ».",
            {"Domaine shop.test non authentifié. (+10)", "Politique DMARC stricte sur shop.test sans authentification valide. (+10)"}},
           {"domains not answered, lax DMARC", [](SpamFacts& f) { f.dmarc_policy = "none"; }, "ok",
            "Aucun risque relevé par les règles Rovure.", {}},
           {"analysis failed",
            [](SpamFacts& f) { f.antispam_error = "Le service d'analyse antispam ne répond pas (délai dépassé)."; }, "ok",
            "Aucun risque relevé par les règles Rovure. SpamAssassin non consulté : Le service d'analyse antispam ne répond "
            "pas (délai dépassé).",
            {}},
       }) {
    auto f = clean();
    c.change(f);
    auto p = antispam_point(f);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(*p, (SpamPoint{"Analyse antispam (règles Rovure)", c.status, c.summary, c.details})) << c.name;
  }
}

TEST(SpamEstimate, EnglishScores) {
  i18n::set_ui_language(i18n::Language::English);
  auto f = clean();
  f.subject = "Fwd: offer";
  auto local = antispam_point(f);
  // The same score is written "5" on the server path and "5.0" on the local one, as the two
  // summaries below show.
  records::antispam::Analysis a{5.0, 5.0, "warning", {}};
  f.analysis = &a;
  auto server = antispam_point(f);
  // Both points are already built, so their English text stays. French must be back before other
  // tests of the same process compare French wording.
  i18n::set_ui_language(i18n::Language::French);
  EXPECT_EQ(local->summary, "High spam risk (score 5.0): fix the points found in “Spam analysis”.");
  EXPECT_EQ(local->details, (std::vector<std::string>{"Subject that mimics a reply (“Re:”, “Fwd:”). (+5)"}));
  EXPECT_EQ(server->summary, "A few points to watch (score 5).");
}

}  // namespace
}  // namespace ruvarivedo::message
