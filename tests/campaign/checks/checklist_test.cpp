// The checklist's points over hand-made inputs and server answers: which finding gives which
// status, summary and action, and what the step bar keeps of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "campaign/checks/checklist.hpp"
#include "campaign/sending/preparation.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::checks {
namespace {

using json = nlohmann::json;

// Builds a checklist from a campaign and a set of server answers that raise no warning, then
// changes a few fields at a time and checks the one point they concern. The input and the answers
// are made separately, because build_checklist takes both while checklist_steps works from the
// input alone. The two helpers return fresh values, so a test may alter its copies freely.
// Expected texts are in French and compared in full, which ties these tests to the interface
// language being French when they run.
ChecklistInput clean_input() {
  ChecklistInput in;
  // The three selected recipients are the whole list and all have given consent, so neither the
  // filters nor consent has anything to report.
  in.selection.selected = 3;
  in.selection.consentYes = 3;
  in.counts.total = 3;
  in.message.from_email = "news@ma-boite.fr";
  in.message.from_name = "Ma Boîte";
  in.message.subject = "Nouveautés de juin";
  // One web link, an image with its alternative text, and the unsubscribe and tracking markers.
  // The two "#" links are not counted as links to check: the clean campaign reports "1 lien
  // vérifié".
  in.message.html = R"(<p>Bonjour, voici nos nouveautés.</p><img src="https://cdn.ma-boite.fr/a.png" alt="logo">)"
                    R"(<a href="https://ma-boite.fr/juin">Voir le site</a> <a href="#UNSUB#">Se désabonner</a>)"
                    R"(<a href="#TRCKCONSENT#">Suivi</a>)";
  // The test counts as current because the hash is taken from this very HTML. The spaces around
  // the subject are deliberate: the point must still say that the current message was tested. A
  // test that changes the HTML afterwards makes this record stale.
  in.last_test = LastTest{sending::html_sha256_hex(*in.message.html), " Nouveautés de juin "};
  return in;
}

// Server answers that suit clean_input: the wildcard covers news@ma-boite.fr, the domain has its
// four flags set, and the one link answers. A test replaces just the answer it is about.
ChecklistChecks clean_checks() {
  ChecklistChecks c;
  c.account = json{{"SendWithoutUnsubscribeLink", false}};
  c.senders = json{{"OK", {"*@ma-boite.fr"}}, {"PENDING", json::array()}};
  c.domains = json::array(
      {{{"Domain", "ma-boite.fr"}, {"SPF_valid", true}, {"DKIM_valid", true}, {"DMARC_valid", true}, {"TRCK_valid", true}}});
  c.credit = json{{"CanSend", true}, {"Details", {{{"Available", 1500}}}}};
  c.links = json::array({{{"Link", "https://ma-boite.fr/juin"}, {"IsLinkAccessible", true}}});
  c.antispam = records::antispam::Analysis{.score = 0.4, .threshold = 5, .status = "ok", .rules = {}};
  return c;
}

// Gives null when the checklist has no such point, which several tests check for. The pointer
// leads into the vector passed in, so it must not be used once that vector is gone or reassigned.
const CheckPoint* find(const std::vector<CheckPoint>& points, std::string_view id) {
  auto it = std::ranges::find(points, id, &CheckPoint::id);
  return it == points.end() ? nullptr : &*it;
}

// "info" is accepted beside "ok", since an information point asks for no correction.
TEST(Checklist, ACleanCampaignHasNoPointAboveInfo) {
  auto points = build_checklist(clean_input(), clean_checks(), std::nullopt);
  for (const auto& p : points) EXPECT_TRUE(p.status == "ok" || p.status == "info") << p.id << ": " << p.summary;
  ASSERT_NE(find(points, "sender"), nullptr);
  EXPECT_EQ(find(points, "sender")->summary, "Ma Boîte <news@ma-boite.fr>");
  EXPECT_EQ(find(points, "credit")->summary, "Envoi possible : 1\u202f500 e\u2011mails disponibles à cette date.");
  EXPECT_EQ(find(points, "links")->summary, "1 lien vérifié, il répond.");
  EXPECT_EQ(find(points, "test")->summary, "Le message actuel a été testé.");
}

// The rows differ in the counts that decide the case: everyone already served, an empty list, a
// large list, filters that keep nobody, and no valid address. The size limit is tried on both
// sides: 20 000 is "ok", 20 001 is "info" with a pointer to batches, and the same 20 001 is "ok"
// again once batches are enabled.
TEST(Checklist, RecipientsPointFollowsTheFirstMatchingCase) {
  struct Case {
    std::uint64_t selected, already, invalid, by_color;
    std::int64_t total;
    bool batches;
    std::string status, summary;
    std::optional<std::string> show;
  };
  for (const auto& c : std::vector<Case>{
           {0, 2, 0, 0, 2, false, "info", "Rien de plus à envoyer : 2 destinataires ont déjà reçu la campagne.", {}},
           {0, 0, 0, 0, 0, false, "error",
            "La liste est vide : importez vos destinataires (page Destinataires, « Importer »).", "import"},
           {20'000, 0, 0, 0, 20'000, false, "ok", "20\u202f000 destinataires recevront la campagne.", {}},
           {20'001, 0, 0, 0, 20'001, false, "info",
            "20\u202f001 destinataires : un envoi de cette taille gagne à être découpé (Filtres & envoi, « Envoyer par "
            "tranches »).",
            "batches"},
           {20'001, 0, 0, 0, 20'001, true, "ok", "20\u202f001 destinataires recevront la campagne.", {}},
           {0, 0, 0, 4, 4, false, "error",
            "Aucun destinataire n'est retenu par les filtres actuels : assouplissez-les dans Filtres & envoi.", "filters"},
           {0, 0, 1, 0, 1, false, "error",
            "Pas encore d'adresse valide : saisissez ou corrigez l'adresse e\u2011mail (page Destinataires).", {}},
       }) {
    auto in = clean_input();
    // Clears the counts of clean_input first, or its three consenting recipients would remain
    // beside the row's own figures.
    in.selection = {};
    in.selection.selected = c.selected;
    in.selection.alreadySent = c.already;
    in.selection.invalid = c.invalid;
    in.selection.byColor = c.by_color;
    in.counts.total = c.total;
    // The list and the selection must agree on the invalid addresses. In the empty list's row both
    // this count and the total are 0, so the check on the missing quality point at the end of the
    // loop applies there too.
    in.counts.invalid = std::int64_t(c.invalid);
    in.batches.enabled = c.batches;
    auto points = build_checklist(in, clean_checks(), std::nullopt);
    const auto* p = find(points, "recipients");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->status, c.status) << c.summary;
    EXPECT_EQ(p->summary, c.summary);
    EXPECT_EQ(p->show, c.show) << c.summary;
    // Every address invalid: the recipients point says so, the quality point is left out.
    if (c.invalid == std::uint64_t(c.total) && c.selected == 0) { EXPECT_EQ(find(points, "quality"), nullptr); }
  }
}

// An empty status means that no quality point is expected. Invalid addresses and duplicates alone
// give "info"; a single mistyped address raises the point to "warn" and takes over the fix, even
// beside the others, as in the last row.
TEST(Checklist, ListQualityCountsInvalidDuplicateAndMistypedAddresses) {
  struct Case {
    std::int64_t invalid, duplicate, typos;
    std::optional<std::string> status, fix, summary;
  };
  const std::string typo2 =
      "2 adresses semblent mal tapées : elles partiraient vers des domaines qui ne les reçoivent pas. Pour les corriger : "
      "« Corriger les adresses mal tapées ».";
  for (const auto& c : std::vector<Case>{
           {0, 0, 0, {}, {}, {}},
           {1, 0, 0, "info", "invalid",
            "1 adresse invalide dans la liste : elle ne part pas. Pour la retirer : Destinataires, « Vérifier / nettoyer »."},
           {0, 3, 0, "info", "invalid",
            "3 doublons dans la liste : ils ne partent pas. Pour les retirer : Destinataires, « Vérifier / nettoyer »."},
           {0, 0, 1, "warn", "typos",
            "1 adresse semble mal tapée : elle partirait vers un domaine qui ne la reçoit pas. Pour la corriger : « Corriger "
            "les adresses mal tapées »."},
           {2, 1, 2, "warn", "typos",
            "2 adresses invalides et 1 doublon dans la liste : ils ne partent pas. Pour les retirer : Destinataires, « Vérifier "
            "/ nettoyer ». " + typo2},
       }) {
    auto in = clean_input();
    in.counts.invalid = c.invalid;
    in.counts.duplicate = c.duplicate;
    // The added rows come on top of the three good ones, so the list never looks entirely invalid:
    // the last row gives 3 + 2 + 1 = 6. Mistyped addresses are not added, as they stand for some
    // of the good ones.
    in.counts.total += c.invalid + c.duplicate;
    in.typos = c.typos;
    auto points = build_checklist(in, clean_checks(), std::nullopt);
    const auto* p = find(points, "quality");
    if (!c.status) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr) << c.typos;
    EXPECT_EQ(p->status, *c.status);
    EXPECT_EQ(p->fix, c.fix);
    // The page to show stays "clean" even when the fix is "typos".
    EXPECT_EQ(p->show, "clean");
    EXPECT_EQ(p->summary, *c.summary);
  }
}

// A published policy of "reject" or "quarantine" on a domain the account does not list gives an
// error, and does so even when the account's domains could not be read. Without such a policy the
// result is a warning, or "unknown" when that reading failed. For gmail.com the fix is "message",
// since the user has to pick another address.
TEST(Checklist, SenderDomainAuthenticationAgainstTheAccountAndDmarc) {
  struct Case {
    json domains;  // null: the domains check failed
    std::optional<std::string> dmarc;
    std::string from, status, summary, fix;
  };
  // The flags come in three forms, "OK", 1 and true, and all of them must count as valid. The
  // false one is tracking, so it alone is named in the summary.
  const json complete = json::array({{{"Domain", "ma-boite.fr"}, {"SPF_valid", "OK"}, {"DKIM_valid", 1},
                                      {"DMARC_valid", true}, {"TRCK_valid", false}}});
  for (const auto& c : std::vector<Case>{
           {complete, {}, "news@ma-boite.fr", "warn",
            "ma-boite.fr : à compléter (tracking). Les enregistrements DNS à créer sont dans « Gérer mes domaines ».",
            "domains"},
           {json::array(), "reject", "news@autre.fr", "error",
            "Le domaine autre.fr demande aux messageries de refuser (DMARC « reject ») les e\u2011mails qu'il n'a pas "
            "autorisés : authentifiez-le, ou envoyez depuis une autre adresse.",
            "domains"},
           {json::array(), "none", "news@autre.fr", "warn",
            "Le domaine autre.fr n'est pas authentifié (SPF, DKIM, DMARC) : la délivrabilité s'en ressent. Les "
            "enregistrements DNS à créer sont dans « Gérer mes domaines ».",
            "domains"},
           {json::array(), {}, "moi@gmail.com", "warn",
            "gmail.com est une messagerie grand public : vos e\u2011mails ne peuvent pas être authentifiés. Choisissez dans "
            "« Expéditeur (e\u2011mail) » une adresse de votre propre domaine.",
            "message"},
           {nullptr, {}, "news@autre.fr", "unknown", "Domaines du compte non vérifiés (API injoignable).", "domains"},
           {nullptr, "quarantine", "moi@gmail.com", "error",
            "Le domaine gmail.com demande aux messageries de refuser (DMARC « quarantine ») les e\u2011mails qu'il n'a pas "
            "autorisés : authentifiez-le, ou envoyez depuis une autre adresse.",
            "message"},
       }) {
    auto in = clean_input();
    in.message.from_email = c.from;
    auto checks = clean_checks();
    if (c.domains.is_null())
      checks.domains = std::string("HTTP 500");
    else
      checks.domains = c.domains;
    checks.dmarc = c.dmarc;
    const auto points = build_checklist(in, checks, std::nullopt);
    const auto* p = find(points, "auth");
    ASSERT_NE(p, nullptr) << c.summary;
    EXPECT_EQ(p->status, c.status) << c.summary;
    EXPECT_EQ(p->summary, c.summary);
    EXPECT_EQ(p->fix, c.fix) << c.summary;
  }
}

// The point takes its status and summary from the gravest finding, the missing domain, and keeps
// the other two in the details.
TEST(Checklist, ReplyToFindingsFoldIntoOnePoint) {
  auto in = clean_input();
  in.message.reply_to = "no-reply@ailleurs.fr";
  auto checks = clean_checks();
  // The reply address itself is accepted by the account, so that a missing approval does not join
  // the three findings expected below.
  checks.senders = json{{"OK", {"no-reply@ailleurs.fr", "*@ma-boite.fr"}}};
  // This "unknown" means that the domain does not exist and leads to an error. It is not the
  // "unknown" status of a point, which means that a check could not be made.
  checks.reply_to_dns = "unknown";
  const auto points = build_checklist(in, checks, std::nullopt);
  const auto* p = find(points, "reply_to");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->status, "error");
  EXPECT_EQ(p->summary,
            "Le domaine ailleurs.fr n'existe pas : les réponses seraient perdues. Corrigez l'« Adresse de réponse » "
            "(Options du message).");
  ASSERT_EQ(p->details.size(), 3u);  // the domain, the no-reply name, the other domain
  EXPECT_EQ(p->fix, "message");
  EXPECT_EQ(p->show, "options");
}

TEST(Checklist, LinkAnswersAreJudgedOneByOne) {
  auto in = clean_input();
  in.message.html = std::string(R"(<a href="https://a.fr">A</a><a href="https://b.fr">B</a><a href="https://c.fr">C</a>)"
                                R"(<a href="https://d.fr">D</a><a href="https://{{site}}/x">E</a> #UNSUB# #TRCKCONSENT#)");
  auto checks = clean_checks();
  // The summary counts three links: a.fr (404), c.fr (bad format, although it answers) and d.fr
  // (no reply code, so none is shown). b.fr answers 429, which says nothing about the link: it is
  // listed in the details but not counted. The address holding {{site}} is left out of both, as it
  // has no real value before the merge.
  checks.links = json::array({{{"Link", "https://a.fr"}, {"IsLinkAccessible", false}, {"Status", 404}},
                              {{"Link", "https://b.fr"}, {"IsLinkAccessible", false}, {"Status", 429}},
                              {{"Link", "https://c.fr"}, {"IsFormatValid", false}, {"IsLinkAccessible", true}},
                              {{"Link", "https://d.fr"}, {"IsLinkAccessible", false}, {"Status", 0}},
                              {{"Link", "https://{{site}}/x"}, {"IsLinkAccessible", false}}});
  auto points = build_checklist(in, checks, std::nullopt);
  const auto* p = find(points, "links");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->status, "warn");
  EXPECT_EQ(p->summary,
            "3 liens ne répondent pas ou sont mal formés : corrigez leur adresse dans l'éditeur (détail ci-dessous).");
  EXPECT_EQ(p->details, (std::vector<std::string>{
                            "Ne répond pas (réponse 404) : https://a.fr",
                            "Non vérifiable (le site refuse les vérifications automatiques) : https://b.fr",
                            "Format invalide : https://c.fr",
                            "Ne répond pas : https://d.fr",
                        }));
  checks.links = std::string("HTTP 503");
  points = build_checklist(in, checks, std::nullopt);
  // The assignment above replaced the points, so the earlier pointer is no longer valid and the
  // point must be looked up again.
  p = find(points, "links");
  EXPECT_EQ(p->status, "unknown");
  EXPECT_EQ(p->summary, "Liens non vérifiés : HTTP 503");
}

// The sizes sit on a limit or one byte past it. 102'400 is still "ok" and 102'000 + 401 = 102'401
// is "warn"; 5'242'880 is still "warn" and 5'000'000 + 242'881 = 5'242'881 is "error". The second
// and fourth rows pass their limit only through the attachments.
TEST(Checklist, WeightThresholdsCountAttachmentsByTheirEncodedSize) {
  struct Case {
    std::size_t html;
    std::int64_t attachments;
    std::string status;
  };
  for (const auto& c : std::vector<Case>{{102'400, 0, "ok"},
                                         {102'000, 401, "warn"},
                                         {5'242'880, 0, "warn"},
                                         {5'000'000, 242'881, "error"}}) {
    auto in = clean_input();
    in.message.html = std::string(c.html, 'a');
    in.attachment_size = c.attachments;
    const auto points = build_checklist(in, clean_checks(), std::nullopt);
    const auto* p = find(points, "weight");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->status, c.status) << c.html << " + " << c.attachments;
  }
}

TEST(Checklist, CreditRefusalNamesTheBatchOnlyWhenThePlanHasSeveral) {
  auto in = clean_input();
  auto checks = clean_checks();
  // FailedIndex counts from 0, so 1 is shown as "tranche 2". The first checklist has no batches
  // and must leave that number out.
  checks.credit = json{{"CanSend", false}, {"Reason", "NOT_ENOUGH_CREDIT"}, {"FailedIndex", 1}};
  auto first = build_checklist(in, checks, std::nullopt);
  const auto* p = find(first, "credit");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->status, "error");
  EXPECT_EQ(p->summary, "Envoi impossible : crédit insuffisant à cette date.");
  EXPECT_EQ(p->fix, "credits");
  // 2500 recipients in batches of 1000 make three: 1000, 1000 and 500.
  in.selection.selected = 2500;
  in.batches = {.enabled = true, .size = 1000, .intervalMinutes = 60};
  const auto points = build_checklist(in, checks, std::nullopt);
  EXPECT_EQ(find(points, "batches")->summary, "3 tranches de 1\u202f000 e\u2011mails au plus.");
  EXPECT_EQ(find(points, "credit")->summary, "Envoi impossible (tranche 2) : crédit insuffisant à cette date.");
  // With nobody to send to there is no credit point at all, even though the server's refusal is
  // still in the answers.
  in.selection.selected = 0;
  EXPECT_EQ(find(build_checklist(in, checks, std::nullopt), "credit"), nullptr);
}

// The subject, the recipients and the test are each made to fail, one for each step of the bar.
TEST(Checklist, StepsKeepBlockingAndWarningPointsWithTheirStep) {
  auto in = clean_input();
  in.message.subject = "";
  in.counts.total = 0;
  in.selection = {};
  in.last_test.reset();
  // The steps are found by their ids, which must be the same in both languages.
  for (auto lang : {i18n::Language::French, i18n::Language::English}) {
    i18n::set_ui_language(lang);
    const auto steps = checklist_steps(in);
    // The language is shared by the whole program, so French is put back before anything is
    // checked: other tests compare French texts.
    i18n::set_ui_language(i18n::Language::French);
    // An empty string means that the point is not among the steps.
    auto step_of = [&](std::string_view id) -> std::string {
      auto it = std::ranges::find(steps, id, &StepPoint::id);
      return it == steps.end() ? "" : it->step;
    };
    EXPECT_EQ(step_of("recipients"), "recipients");
    EXPECT_EQ(step_of("subject"), "message");
    EXPECT_EQ(step_of("test"), "send");
    // Offline: the sender and the credit are "unknown", never a step point.
    EXPECT_EQ(step_of("sender"), "");
    EXPECT_EQ(step_of("credit"), "");
    for (const auto& s : steps) EXPECT_TRUE(s.status == "error" || s.status == "warn") << s.id;
  }
}

TEST(Checklist, NoReplyNamesAndDmarcDomain) {
  // Case and the separators ".", "-" and "_" do not matter, and a name without a domain is
  // accepted.
  for (std::string_view a : {"noreply@x.fr", "No-Reply@x.fr", "ne.pas.repondre@x.fr", "do_not_reply@x.fr", "x-noresponse"})
    EXPECT_TRUE(is_noreply_address(a)) << a;
  // The accented spelling is not recognised, and a "noreply" found in the domain does not count:
  // the part before the @ decides.
  for (std::string_view a : {"ne-pas-répondre@x.fr", "contact@noreply.fr", "reply@x.fr"}) EXPECT_FALSE(is_noreply_address(a)) << a;

  auto in = clean_input();
  // A domain listed by the account with SPF alone is enough to get no domain back. When it is
  // missing from the list, or there is no list, the sender's domain is returned; a sender that is
  // not an address gives none.
  const json spf_only = json::array({{{"Domain", "ma-boite.fr"}, {"SPF_valid", true}}});
  EXPECT_EQ(sender_domain_auth(in, &spf_only), std::nullopt);
  const json other = json::array({{{"Domain", "autre.fr"}, {"SPF_valid", true}}});
  EXPECT_EQ(sender_domain_auth(in, &other), "ma-boite.fr");
  EXPECT_EQ(sender_domain_auth(in, nullptr), "ma-boite.fr");
  in.message.from_email = "pas une adresse";
  EXPECT_EQ(sender_domain_auth(in, nullptr), std::nullopt);
}

}  // namespace
}  // namespace ruvarivedo::checks
