// The first points of the checklist: who receives the campaign and who is set aside, the sender,
// its name and reply-to address, the sender domain's authentication, the subject, the message
// body, its merge fields and functions, and the attachments.
#include <chrono>

#include "campaign/checks/checklist.hpp"
#include "campaign/checks/checklist_wording.hpp"
#include "campaign/lists/domains.hpp"
#include "campaign/message/check_text.hpp"
#include "campaign/message/sender_checks.hpp"
#include "campaign/message/text_patterns.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "base/rfc3339.hpp"
#include "i18n/display_zone.hpp"

namespace ruvarivedo::checks {

using json = nlohmann::json;
using namespace wording;
using message::fold_point_status;

namespace wording {

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

std::string lower(std::string_view text) { return store::unicode_lower(text); }

// Takes what follows the last @, trimmed and in lower case: a domain written "Example.ORG " gives
// "example.org". Text without an @ gives an empty string, so callers that need a real domain test
// the address with valid_address first.
std::string domain_of(std::string_view address) {
  std::string a = trimmed(address);
  auto at = a.rfind('@');
  if (at == std::string::npos) return {};
  return lower(trimmed(std::string_view(a).substr(at + 1)));
}

// check_email_syntax answers with a complaint or nothing; an address is valid when there is none.
bool valid_address(std::string_view address) { return !store::check_email_syntax(address).has_value(); }

}  // namespace wording

namespace {

// These are source texts that build_checklist translates at the end. checklist_steps recognises
// the recipients step by the translation of this same word, so a change here must be made there as
// well, or these points would move to the message step.
constexpr std::string_view recipients_group = "Destinataires";
constexpr std::string_view sender_group = "Expéditeur et objet";
constexpr std::string_view message_group = "Message";

// The selection's counters are unsigned and the list's totals signed. Converting first keeps
// comparisons and subtractions between them signed.
std::int64_t i64(std::uint64_t n) { return static_cast<std::int64_t>(n); }

// The separator goes in only once the output has text, so an empty first part leaves no leading
// separator.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// Makes exactly one point, from the first case that fits, so the order of the cases decides the
// message. The first tells a finished campaign from a problem: with 300 already sent, 5 invalid
// and nobody left, the answer is an information and not an error.
void recipients_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  const auto& s = in.selection;
  // The size of the whole list, whatever the filters. It tells an empty list from one where nobody
  // is selected, and shows when all the addresses are invalid.
  const std::int64_t total = in.counts.total;
  auto p = [&](std::string_view status, std::string summary, std::optional<std::string> fix = std::nullopt,
               std::optional<std::string> show = std::nullopt) {
    out.push_back(point("recipients", recipients_group, "Destinataires retenus", status, std::move(summary),
                        std::move(fix), std::move(show)));
  };
  // Up to 20000 selected is "ok", and so is any larger number when batches are on; 20001 without
  // batches only brings advice to split. Past those cases selected is 0, and the filters are named
  // before the addresses: of 10 recipients, 4 invalid and 6 outside the chosen colours give the
  // filters message, while 10 invalid out of 10 give the address message. The last case covers the
  // rest, such as 4 invalid and 6 blocked.
  if (s.selected == 0 && s.alreadySent >= 1)
    p("info", say_count(i64(s.alreadySent), "Rien de plus à envoyer : {n} destinataire a déjà reçu la campagne.",
                        "Rien de plus à envoyer : {n} destinataires ont déjà reçu la campagne."));
  else if (s.selected == 0 && total == 0)
    p("error", say("La liste est vide : importez vos destinataires (page Destinataires, « Importer »)."), "recipients",
      "import");
  else if (s.selected >= 1 && (s.selected < 20'001 || in.batches.enabled))
    p("ok", say_count(i64(s.selected), "{n} destinataire recevra la campagne.", "{n} destinataires recevront la campagne."));
  else if (s.selected >= 20'001)
    p("info",
      say("{n} destinataires : un envoi de cette taille gagne à être découpé (Filtres & envoi, « Envoyer par tranches »).",
          {{"n", i18n::format_thousands(i64(s.selected))}}),
      "send", "batches");
  else if (s.byColor + s.byRules + s.byLimit >= 1)
    p("error", say("Aucun destinataire n'est retenu par les filtres actuels : assouplissez-les dans Filtres & envoi."),
      "send", "filters");
  else if (i64(s.invalid) == total)
    p("error",
      say(plural(total, "Pas encore d'adresse valide : saisissez ou corrigez l'adresse e-mail (page Destinataires).",
                 "Aucune adresse valide dans la liste : saisissez ou corrigez les adresses e-mail (page Destinataires).")),
      "recipients");
  else
    p("error", say("Aucun destinataire de la liste ne peut recevoir la campagne : voir « Adresses écartées »."), "send");
}

// Each reason with at least one recipient gives one fragment, in a fixed order. Two invalid
// addresses and one duplicate read "2 adresses invalides, 1 doublon" in the summary and become two
// lines of details.
void excluded_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  const auto& s = in.selection;
  std::vector<std::string> parts;
  auto add = [&](std::uint64_t n, std::string_view one, std::string_view many) {
    if (n >= 1) parts.push_back(say_count(i64(n), one, many));
  };
  add(s.invalid, "{n} adresse invalide", "{n} adresses invalides");
  add(s.duplicate, "{n} doublon", "{n} doublons");
  add(s.blocked, "{n} désabonné, NPAI ou liste rouge", "{n} désabonnés, NPAI ou liste rouge");
  add(s.filtered, "{n} filtrée par le serveur au précédent envoi", "{n} filtrées par le serveur au précédent envoi");
  add(s.alreadySent, "{n} déjà envoyée", "{n} déjà envoyées");
  add(s.byColor, "{n} hors des couleurs choisies", "{n} hors des couleurs choisies");
  add(s.byRules, "{n} écartées par le filtre sur les champs", "{n} écartées par le filtre sur les champs");
  add(s.byLimit, "{n} au-delà de la limite", "{n} au-delà de la limite");
  if (parts.empty()) {
    out.push_back(point("excluded", recipients_group, "Adresses écartées", "ok", say("Aucune adresse écartée.")));
    return;
  }
  // The summary joins the parts here, before they are moved into the details.
  auto p = point("excluded", recipients_group, "Adresses écartées", "info",
                 say("Écartées de l'envoi : {list}.", {{"list", join(parts, ", ")}}), "send");
  p.details = std::move(parts);
  out.push_back(std::move(p));
}

// A reminder to refresh a linked list. It makes no point for a list without a source, nor for one
// updated within the last day.
void source_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  if (!in.list_source) return;
  auto when = base::parse_date_time(in.list_source->last_update);
  std::string when_text;
  if (when) {
    // The parsed time comes as a whole part and a fraction in nanoseconds; both are added so that
    // the age is exact.
    auto instant = std::chrono::sys_time<std::chrono::nanoseconds>(when->utc) + std::chrono::nanoseconds(when->frac_ns);
    // The day is 86400 seconds and not a calendar date: a list updated yesterday at noon stays
    // silent until noon today. A time in the future gives a negative age and is silent too.
    if (std::chrono::system_clock::now() - instant <= std::chrono::seconds(86'400)) return;
    // The instant is held in nanoseconds, finer than the system clock's own unit on some
    // platforms, hence the explicit cast.
    when_text = i18n::format_in_display_zone(std::chrono::time_point_cast<std::chrono::system_clock::duration>(instant),
                                             i18n::translate("%d/%m/%Y"));
  }
  out.push_back(point("source", recipients_group, "Liste reliée à sa source", "info",
                      say("La liste vient de « {label} » et n'a pas été mise à jour depuis le {when} : mettez-la à jour "
                          "avant l'envoi (page Destinataires).",
                          {{"label", in.list_source->label}, {"when", when_text}}),
                      "recipients"));
}

// Speaks only when duplicates are allowed to leave. When they are not, quality_point mentions them
// as addresses that stay behind, so the two never both count them.
void duplicates_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  if (!in.filters.allowDuplicates || in.counts.duplicate < 1) return;
  out.push_back(point(
      "duplicates", recipients_group, "Doublons", "warn",
      say_count(in.counts.duplicate,
                "Envoi aux doublons choisi : {n} adresse en double recevra le message plusieurs fois. Pour n'écrire qu'une "
                "fois à chacun, décochez « Envoyer aussi aux doublons ».",
                "Envoi aux doublons choisi : {n} adresses en double recevront le message plusieurs fois. Pour n'écrire "
                "qu'une fois à chacun, décochez « Envoyer aussi aux doublons »."),
      "send", "allowDuplicates"));
}

// Puts invalid addresses, duplicates and likely typos into one point. Three invalid and one
// duplicate, with no typo, give one sentence naming both, status "info" and fix "invalid"; a
// single typo on top adds its own sentence and makes the status "warn" and the fix "typos".
void quality_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  const std::int64_t invalid = in.counts.invalid;
  // Counted as zero when duplicates are allowed, since the sentences below say that they do not
  // leave.
  const std::int64_t dups = in.filters.allowDuplicates ? 0 : in.counts.duplicate;
  const std::int64_t typos = in.typos;
  if (invalid < 1 && dups < 1 && typos < 1) return;
  // When nobody is selected because the whole list is invalid, recipients_point already asks for
  // the addresses to be corrected.
  if (in.selection.selected == 0 && i64(in.selection.invalid) == in.counts.total) return;
  std::string summary;
  // Only typos remain in this case, and their sentence is written further down.
  if (invalid < 1 && dups < 1)
    summary.clear();
  else if (dups == 0)
    summary = say_count(invalid,
                        "{n} adresse invalide dans la liste : elle ne part pas. Pour la retirer : Destinataires, « Vérifier "
                        "/ nettoyer ».",
                        "{n} adresses invalides dans la liste : elles ne partent pas. Pour les retirer : Destinataires, "
                        "« Vérifier / nettoyer ».");
  else if (invalid == 0)
    summary = say_count(dups,
                        "{n} doublon dans la liste : il ne part pas. Pour le retirer : Destinataires, « Vérifier / "
                        "nettoyer ».",
                        "{n} doublons dans la liste : ils ne partent pas. Pour les retirer : Destinataires, « Vérifier / "
                        "nettoyer ».");
  else
    summary = say("{invalid} et {duplicates} dans la liste : ils ne partent pas. Pour les retirer : Destinataires, "
                  "« Vérifier / nettoyer ».",
                  {{"invalid", say_count(invalid, "{n} adresse invalide", "{n} adresses invalides")},
                   {"duplicates", say_count(dups, "{n} doublon", "{n} doublons")}});
  // A mistyped address does go out, to a domain that does not take it: a warning, which the
  // pre-send dialog shows, with the correction as its fix.
  if (typos >= 1) {
    // The space is needed only after a first sentence about invalid addresses or duplicates.
    if (!summary.empty()) summary += ' ';
    summary += say_count(typos,
                         "{n} adresse semble mal tapée : elle partirait vers un domaine qui ne la reçoit pas. Pour la "
                         "corriger : « Corriger les adresses mal tapées ».",
                         "{n} adresses semblent mal tapées : elles partiraient vers des domaines qui ne les reçoivent pas. "
                         "Pour les corriger : « Corriger les adresses mal tapées ».");
  }
  // The status matters beyond the colour: checklist_steps keeps warnings and drops informations,
  // so only typos bring this point to the step bar.
  out.push_back(point("quality", recipients_group, "Qualité de la liste", typos >= 1 ? "warn" : "info", std::move(summary),
                      typos >= 1 ? "typos" : "invalid", "clean"));
}

// Makes no point when opens are not tracked or nobody is selected, as there is then no consent to
// know.
void consent_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  const auto& s = in.selection;
  if (!in.filters.trackEmails || s.selected < 1) return;
  // A refusal is a known answer as much as an agreement: 100 selected with 60 yes and 15 no leave
  // 25 unknown.
  const std::int64_t unknown = i64(s.selected) - i64(s.consentYes) - i64(s.consentNo);
  constexpr std::string_view label = "Consentement au suivi des ouvertures";
  // A declaration made for all the recipients settles the matter, however many individual answers
  // are lacking.
  if (unknown <= 0 || in.consent_declared) {
    out.push_back(point("consent", recipients_group, label, "ok",
                        say("Le consentement de chaque destinataire est connu ou déclaré.")));
    return;
  }
  out.push_back(point(
      "consent", recipients_group, label, "info",
      say_count(unknown,
                "{n} destinataire sans consentement connu : ses ouvertures ne seront mesurées que s'il l'a donné sur la "
                "page de consentement. Ajoutez au message un lien de type « Consentement au suivi des ouvertures » (dans "
                "l'éditeur), ou déclarez le consentement dans Filtres & envoi.",
                "{n} destinataires sans consentement connu : leurs ouvertures ne seront mesurées que s'ils l'ont donné sur "
                "la page de consentement. Ajoutez au message un lien de type « Consentement au suivi des ouvertures » "
                "(dans l'éditeur), ou déclarez le consentement dans Filtres & envoi."),
      "send", "consent"));
}

// Makes exactly one point. What can be judged from the message alone comes first, so an empty or
// invalid address is reported as such even when the server gave no answer.
void sender_point(const ChecklistInput& in, const ChecklistChecks& checks, std::vector<CheckPoint>& out) {
  const std::string from = trimmed(in.message.from_email.value_or(""));
  const std::string name = trimmed(in.message.from_name.value_or(""));
  auto p = [&](std::string_view status, std::string summary, std::optional<std::string> fix = std::nullopt,
               std::optional<std::string> show = std::nullopt) {
    out.push_back(point("sender", sender_group, "Expéditeur", status, std::move(summary), std::move(fix), std::move(show)));
  };
  if (from.empty())
    return p("error", say("Aucune adresse d'expéditeur : choisissez-la dans « Expéditeur (e-mail) »."), "message",
             "fromEmail");
  if (!valid_address(from))
    return p("error",
             say("L'adresse d'expéditeur « {from} » est invalide : choisissez-en une autre dans « Expéditeur (e-mail) ».",
                 {{"from", from}}),
             "message", "fromEmail");
  // The slot has three states. A failed check and one that was not run both give "unknown", the
  // first with the failure's text; only a real answer is read further.
  if (const auto* e = error_of(checks.senders))
    return p("unknown", say("Expéditeurs autorisés non vérifiés : {e}", {{"e", *e}}));
  const json* senders = answer_of(checks.senders);
  if (!senders) return p("unknown", say("Expéditeurs autorisés non vérifiés."));
  // A pending address needs its validation link, an absent one must be added or replaced, hence
  // the different advice. Only a validated sender leaves the switch and reaches the "ok" below.
  switch (message::sender_status(*senders, from)) {
    case message::SenderStatus::pending:
      return p("error",
               say("L'adresse « {from} » attend sa validation : cliquez sur le lien reçu dans cette boîte (« Gérer mes "
                   "expéditeurs » pour le renvoyer).",
                   {{"from", from}}),
               "senders");
    case message::SenderStatus::absent:
      return p("error",
               say("L'adresse « {from} » n'est pas un expéditeur autorisé : ajoutez-la (« Gérer mes expéditeurs ») ou "
                   "choisissez-en une autre dans « Expéditeur (e-mail) ».",
                   {{"from", from}}),
               "senders", "fromEmail");
    case message::SenderStatus::validated:
      break;
  }
  // Shows the sender as name <address>, or the address alone when the name is empty.
  p("ok", name.empty() ? from : name + " <" + from + ">");
}

// Points out a problem or stays silent, as sender_point already shows a usable name.
void sender_name_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  const std::string name = trimmed(in.message.from_name.value_or(""));
  auto p = [&](std::string_view status, std::string summary) {
    out.push_back(point("sender_name", sender_group, "Nom de l'expéditeur", status, std::move(summary), "message", "fromName"));
  };
  // The first match wins: a name holding both a merge field and an @ is reported for the field
  // alone.
  if (name.find("{{") != std::string::npos)
    p("error", say("Le nom de l'expéditeur contient un champ de personnalisation ({{…}}), qui partirait tel quel : "
                   "retirez-le du « Nom de l'expéditeur »."));
  else if (name.find('@') != std::string::npos)
    p("error", say("Le nom de l'expéditeur est une adresse e-mail, ce que les messageries prennent pour une usurpation : "
                   "saisissez dans « Nom de l'expéditeur » votre nom ou celui de votre organisation."));
  else if (name.empty())
    p("warn", say("Le nom de l'expéditeur est vide : vos destinataires ne verront que l'adresse. Saisissez dans « Nom de "
                  "l'expéditeur » votre nom ou celui de votre organisation."));
}

// Works on the text of the address only, so the warning stands beside whatever sender_point says.
// An empty address matches none of the words.
void noreply_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  if (!is_noreply_address(trimmed(in.message.from_email.value_or("")))) return;
  out.push_back(point("sender_noreply", sender_group, "Adresse « noreply »", "warn",
                      say("Une adresse « noreply » décourage les réponses et pénalise la délivrabilité : choisissez dans "
                          "« Expéditeur (e-mail) » une adresse qui reçoit les réponses, ou indiquez une adresse de réponse "
                          "dans les « Options du message »."),
                      "message", "fromEmail"));
}

// Several findings can hold at once, so each goes through fold_point_status with the shared status
// and details, and a single point is pushed at the end. Without a reply-to address there is
// nothing to check and no point.
void reply_to_point(const ChecklistInput& in, const ChecklistChecks& checks, std::vector<CheckPoint>& out) {
  const std::string reply_to = trimmed(in.message.reply_to.value_or(""));
  if (reply_to.empty()) return;
  const std::string from = trimmed(in.message.from_email.value_or(""));
  const std::string d = domain_of(reply_to);
  std::string status = "ok";
  std::vector<std::string> details;
  // Remembers that the account refused the address, which sends the user to the senders page
  // instead of the message options.
  bool refused = false;
  // An invalid address stops the other checks, which need a usable address and domain.
  if (!valid_address(reply_to)) {
    fold_point_status(status, details, "error",
                      say("L'adresse de réponse « {reply_to} » est invalide : corrigez-la, ou retirez-la des « Options du "
                          "message » (les réponses iront à l'expéditeur).",
                          {{"reply_to", reply_to}}));
  } else {
    if (const auto* e = error_of(checks.senders))
      fold_point_status(status, details, "unknown", say("Expéditeurs autorisés non vérifiés : {e}", {{"e", *e}}));
    else if (const json* senders = answer_of(checks.senders)) {
      // The answer is either the text of the refusal, moved into the finding, or nothing when the
      // address may be used.
      if (auto refusal = message::check_reply_to_authorized(*senders, reply_to)) {
        fold_point_status(status, details, "error", std::move(*refusal));
        refused = true;
      }
    } else
      fold_point_status(status, details, "unknown", say("Expéditeurs autorisés non vérifiés."));
    // Unlike the senders check, a DNS check that was not run adds no finding. When it was, "error"
    // means no verdict and gives "unknown", while "unknown" means that the domain does not exist
    // and gives an error; "ok" adds nothing.
    if (checks.reply_to_dns) {
      const std::string& dns = *checks.reply_to_dns;
      if (dns == "error")
        fold_point_status(status, details, "unknown", say("Le domaine {d} n'a pas pu être vérifié (DNS).", {{"d", d}}));
      else if (dns == "unknown")
        fold_point_status(status, details, "error",
                          say("Le domaine {d} n'existe pas : les réponses seraient perdues. Corrigez l'« Adresse de "
                              "réponse » (Options du message).",
                              {{"d", d}}));
      else if (dns == "no_mail")
        fold_point_status(status, details, "error",
                          say("Le domaine {d} ne reçoit pas de courrier : les réponses seraient perdues. Corrigez "
                              "l'« Adresse de réponse » (Options du message).",
                              {{"d", d}}));
    }
    if (is_noreply_address(reply_to))
      fold_point_status(status, details, "warn",
                        say("Une adresse de réponse « noreply » décourage les réponses et pénalise la délivrabilité : "
                            "indiquez dans les « Options du message » une adresse de réponse qui les reçoit."));
    // The domains must be equal, so a reply-to at news.example.org with a sender at example.org
    // gets the warning. An invalid sender is left to sender_point, since it offers no domain to
    // compare.
    if (valid_address(from) && d != domain_of(from))
      fold_point_status(status, details, "warn",
                        say("L'adresse de réponse n'est pas sur le domaine de l'expéditeur ({domain}), ce que les filtres "
                            "antispam relèvent : préférez une adresse de réponse sur ce domaine (Options du message).",
                            {{"domain", domain_of(from)}}));
  }
  // Takes the first detail as the summary, which requires that a status other than "ok" always
  // comes with at least one detail. It is copied here, before the details are moved into the
  // point.
  std::string summary = status != "ok" ? details.front() : say("Les réponses iront à {reply_to}.", {{"reply_to", reply_to}});
  auto p = point("reply_to", sender_group, "Adresse de réponse", status, std::move(summary),
                 std::string(refused ? "senders" : "message"), "options");
  p.details = std::move(details);
  out.push_back(std::move(p));
}

// Weighs the domain's DMARC policy against the account's domains and makes one point, or none when
// the sender is invalid.
void auth_point(const ChecklistInput& in, const ChecklistChecks& checks, std::vector<CheckPoint>& out) {
  const std::string from = trimmed(in.message.from_email.value_or(""));
  if (!valid_address(from)) return;
  const std::string d = domain_of(from);
  // Only these two policies ask for unauthenticated mail to be set aside or refused. Another
  // policy, or none known, is not strict.
  const bool strict = checks.dmarc && (*checks.dmarc == "quarantine" || *checks.dmarc == "reject");
  const bool webmail = lists::mail_operator_of(d).has_value();
  const json* domains = answer_of(checks.domains);
  // Null both when there is no domains answer and when the account lacks this domain; the cases
  // below tell them apart by testing domains.
  const json* found = domains ? message::find_account_domain(*domains, d) : nullptr;
  // One of the two is enough, as DMARC passes with either an aligned SPF or an aligned DKIM.
  const bool authenticated =
      found && (message::json_flag_set(*found, "SPF_valid") || message::json_flag_set(*found, "DKIM_valid"));
  auto p = [&](std::string_view status, std::string summary, std::optional<std::string> fix = std::nullopt,
               std::optional<std::string> show = std::nullopt) {
    out.push_back(point("auth", sender_group, "Authentification du domaine", status, std::move(summary), std::move(fix),
                        std::move(show)));
  };
  // A domain known to the account is judged on its records here, unless the policy is strict and
  // nothing authenticates it. With "reject" and DKIM alone it gets at most a warning listing what
  // is missing; with "reject" and neither, it goes on to the error below.
  if (found && !(strict && !authenticated)) {
    auto missing = message::missing_dns_records(*found);
    if (!missing.empty())
      return p("warn",
               say("{d} : à compléter ({missing}). Les enregistrements DNS à créer sont dans « Gérer mes domaines ».",
                   {{"d", d}, {"missing", join(missing, ", ")}}),
               "domains");
    return p("ok", say("{d} : SPF, DKIM, DMARC et tracking valides.", {{"d", d}}));
  }
  // Tested before the cases that need a domains answer, so a strict policy is an error even
  // without one. For a public webmail the fix is another sender, since its DNS records are not the
  // user's to change.
  if (strict)
    return p("error",
             say("Le domaine {d} demande aux messageries de refuser (DMARC « {policy} ») les e-mails qu'il n'a pas "
                 "autorisés : authentifiez-le, ou envoyez depuis une autre adresse.",
                 {{"d", d}, {"policy", *checks.dmarc}}),
             std::string(webmail ? "message" : "domains"));
  // Warns where the policy is not strict; here too the way out is another address and not DNS
  // records.
  if (domains && webmail)
    return p("warn",
             say("{d} est une messagerie grand public : vos e-mails ne peuvent pas être authentifiés. Choisissez dans "
                 "« Expéditeur (e-mail) » une adresse de votre propre domaine.",
                 {{"d", d}}),
             "message", "fromEmail");
  if (domains)
    return p("warn",
             say("Le domaine {d} n'est pas authentifié (SPF, DKIM, DMARC) : la délivrabilité s'en ressent. Les "
                 "enregistrements DNS à créer sont dans « Gérer mes domaines ».",
                 {{"d", d}}),
             "domains");
  // Left for a single case: no domains answer and no strict policy known.
  p("unknown", say("Domaines du compte non vérifiés (API injoignable)."), "domains");
}

// An empty subject gives one error and ends there. Otherwise the prefix and the length are judged
// apart, so a long subject beginning with "Re:" gives two points, each with its own id.
void subject_points(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  const std::string subject = trimmed(in.message.subject.value_or(""));
  auto p = [&](std::string_view id, std::string_view status, std::string summary) {
    // The two optional fields are filled only when there is something to correct in the subject.
    bool ok = status == "ok";
    out.push_back(point(id, sender_group, "Objet", status, std::move(summary),
                        ok ? std::nullopt : std::optional<std::string>("message"),
                        ok ? std::nullopt : std::optional<std::string>("subject")));
  };
  if (subject.empty()) return p("subject", "error", say("L'objet est vide : saisissez-le dans « Sujet du message »."));
  bool flagged = false;
  if (message::patterns::found_in(message::patterns::reply_prefix_regex(), subject)) {
    p("subject_reply", "error",
      say("L'objet commence par « Re: », « Fwd: » ou « TR: » : la campagne passe pour une réponse, ce que les filtres "
          "antispam sanctionnent. Retirez-le du « Sujet du message »."));
    flagged = true;
  }
  const std::size_t length = store::char_count(subject);
  // Exactly 100 characters pass; 101 bring the warning.
  if (length > 100) {
    p("subject_long", "warn",
      say("L'objet fait {n} caractères : la plupart des messageries le couperont. Raccourcissez-le à {max} caractères au "
          "plus.",
          {{"n", std::to_string(length)}, {"max", "100"}}));
    flagged = true;
  }
  // The plain "ok" point appears only when neither finding was made, so the subject is never both
  // approved and criticised.
  if (!flagged) p("subject", "ok", say("« {text} »", {{"text", subject}}));
}

// Counts the passages from space to non-space, so runs of spaces and spaces at either end add
// nothing: "Bonjour  à tous" gives 3.
std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    // One code point at a time, so that the Unicode spaces separate words too.
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 sequence: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives
    // 3 and 0xF0 gives 4.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut short by the end of the text is reduced to the bytes that remain, so the
    // reads below stay inside it.
    len = std::min(len, text.size() - i);
    char32_t cp = c;
    // The masks drop the marker bits and the shifts join the rest: the bytes C2 A0 give (2 << 6) |
    // 0x20, which is U+00A0.
    if (len == 2) cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
    // Likewise the bytes E2 80 89 give (2 << 12) | 0 | 9, which is U+2009, the thin space.
    if (len == 3) cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
    if (len == 4) cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
    bool space = base::is_unicode_space(cp);
    if (!space && !in_word) ++words;
    in_word = !space;
    i += len;
  }
  return words;
}

// Tells a blank message from one whose HTML shows nothing, then sums up the content. A message
// made of 120 words, 2 images and 1 link reads "120 mots, 2 images, 1 lien."
void message_point(const ChecklistInput& in, const HtmlFacts& facts, std::vector<CheckPoint>& out) {
  // The conditional makes a temporary string in both cases, and binding it to the reference keeps
  // it alive until the function ends.
  const std::string& html = in.message.html ? *in.message.html : std::string();
  auto p = [&](std::string_view status, std::string summary, std::optional<std::string> fix = std::nullopt) {
    out.push_back(point("message", message_group, "Message", status, std::move(summary), std::move(fix)));
  };
  if (base::trim_unicode_space(html).empty()) return p("error", say("Le message est vide : composez-le dans l'éditeur."), "editor");
  // Tags alone are not enough, but an image without any text is.
  if (facts.text.empty() && facts.images.empty())
    return p("error", say("Le message ne contient ni texte ni image : complétez-le dans l'éditeur."), "editor");
  const auto words = static_cast<std::int64_t>(word_count(facts.text));
  const auto n_images = static_cast<std::int64_t>(facts.images.size());
  const auto n_links = static_cast<std::int64_t>(facts.links.size());
  p("ok", say_count(words, "{n} mot", "{n} mots") + ", " + say_count(n_images, "{n} image", "{n} images") + ", " +
              say_count(n_links, "{n} lien", "{n} liens") + ".");
}

// All the fields without a column go into one error, written as merge tags so that they can be
// found in the message.
void fields_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  if (in.unknown_fields.empty()) return;
  out.push_back(point("fields", message_group, "Champs de fusion", "error",
                      say("Champs sans colonne correspondante, ils partiraient tels quels : {fields}. Corrigez-les dans "
                          "l'éditeur, ou ajoutez ces colonnes à la liste (Destinataires, « Colonnes »).",
                          {{"fields", join(sending::as_merge_tags(in.unknown_fields), ", ")}}),
                      "editor"));
}

// The first problem serves as the summary and the details list them all, the first included.
void functions_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  if (in.function_problems.empty()) return;
  auto p = point("functions", message_group, "Fonctions de personnalisation", "error", in.function_problems.front(),
                 "message", "functions");
  p.details = in.function_problems;
  out.push_back(std::move(p));
}

// Follows one of two paths: common attachments, the same for everybody, or one file per recipient,
// recognised by in.personal, which is filled only when a pattern is set.
void attachments_point(const ChecklistInput& in, std::vector<CheckPoint>& out) {
  auto p = [&](std::string_view status, std::string summary, std::vector<std::string> details = {}) {
    auto r = point("attachments", message_group, "Pièces jointes", status, std::move(summary), "message", "attachments");
    r.details = std::move(details);
    out.push_back(std::move(r));
  };
  const auto n = static_cast<std::int64_t>(in.attachment_names.size());
  if (!in.personal) {
    // Problems come before the count, so they are reported rather than hidden behind the advice on
    // weight.
    if (!in.attachment_problems.empty()) return p("error", in.attachment_problems.front(), in.attachment_problems);
    // Neither a problem nor a file: the checklist says nothing about attachments.
    if (n == 0) return;
    return p("info", say(n == 1 ? "{n} pièce jointe : {names}. Elle alourdit chaque envoi ; un lien vers le fichier en "
                                  "ligne est souvent préférable."
                                : "{n} pièces jointes : {names}. Elles alourdissent chaque envoi ; un lien vers le "
                                  "fichier en ligne est souvent préférable.",
                         {{"n", i18n::format_thousands(n)}, {"names", join(in.attachment_names, ", ")}}));
  }
  const auto& check = *in.personal;
  std::optional<std::string> closing;
  // The list of issues may be shorter than their count. With 25 issues and 20 listed, the closing
  // line reads "… et 5 autres."
  if (check.issueCount > static_cast<std::int64_t>(check.issues.size()))
    closing = say("… et {n} autres.",
                  {{"n", std::to_string(check.issueCount - static_cast<std::int64_t>(check.issues.size()))}});
  // Tested before the personal files themselves, because the two kinds exclude each other however
  // good the files are.
  if (n >= 1)
    return p("error", say("Un fichier par destinataire ne se combine pas avec d'autres pièces jointes : retirez les pièces "
                          "jointes communes."));
  // The issue lines go with any blocking message, followed by the closing line when some are left
  // out.
  if (auto blocking = personal_attachment_summary(check))
    return p("error", std::move(*blocking), message::personal_problem_lines(check.issues, closing));
  std::string found = say_count(check.found, "Un fichier par destinataire : {n} fichier trouvé.",
                                "Un fichier par destinataire : les {n} fichiers sont trouvés.");
  // Test addresses missing from the list only warn: they prevent a test, while the campaign itself
  // has its files.
  if (check.testMissing.empty()) return p("info", std::move(found));
  p("warn", found + " " +
                say("Envoi de test impossible : ces adresses de test ne sont pas dans la liste, et chacune doit recevoir "
                    "son propre fichier : {emails}.",
                    {{"emails", join(check.testMissing, ", ")}}));
}

}  // namespace

// Compares a simplified local part: letters in lower case and digits are kept, the rest is
// dropped. "No-Reply.2" becomes "noreply2" and matches. Without an @ the whole text is taken as
// the local part.
bool is_noreply_address(std::string_view address) {
  auto at = address.find('@');
  std::string_view local = address.substr(0, at);
  std::string kept;
  for (unsigned char c : local) {
    // Adding 32 turns an ASCII capital into its small letter. The bytes of accented letters match
    // neither range and disappear.
    if (c >= 'A' && c <= 'Z') kept += char(c + 32);
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) kept += char(c);
  }
  // The word may stand anywhere in the local part, so a prefix, a suffix or a number around it
  // does not hide it.
  for (std::string_view word : {"noreply", "donotreply", "nepasrepondre", "sansreponse", "nereply", "noresponse"})
    if (kept.find(word) != std::string::npos) return true;
  return false;
}

// Returns the first reason that applies: a problem with the whole check, then too many recipients,
// then recipients without a usable file. attachments_point treats an answer here as an error, so
// none means that these files do not block the sending.
std::optional<std::string> personal_attachment_summary(const store::PersonalCheck& check) {
  if (check.problem) return *check.problem;
  // 2000 recipients pass and 2001 do not, even if each has a file.
  if (check.recipients > 2000)
    return say("{n} destinataires retenus : avec un fichier par destinataire, un envoi en compte {max} au plus. Filtrez "
               "la liste (Envoi, « Filtres ») et faites plusieurs envois.",
               {{"n", std::to_string(check.recipients)}, {"max", "2000"}});
  if (check.issueCount >= 1)
    return say_count(check.issueCount, "{n} destinataire n'a pas de fichier utilisable : l'envoi ne peut pas partir.",
                     "{n} destinataires n'ont pas de fichier utilisable : l'envoi ne peut pas partir.");
  return std::nullopt;
}

// The order of the calls is the order of the points on the page. The checks go unnamed because
// nothing about the recipients depends on a network answer.
void append_recipient_points(const ChecklistInput& input, const ChecklistChecks&, std::vector<CheckPoint>& out) {
  recipients_point(input, out);
  excluded_point(input, out);
  source_point(input, out);
  duplicates_point(input, out);
  quality_point(input, out);
  consent_point(input, out);
}

// Only the sender, the reply-to address and the authentication use the checks; the name, the
// noreply warning and the subject come from the message alone and are complete offline.
void append_sender_points(const ChecklistInput& input, const ChecklistChecks& checks, std::vector<CheckPoint>& out) {
  sender_point(input, checks, out);
  sender_name_point(input, out);
  noreply_point(input, out);
  reply_to_point(input, checks, out);
  auth_point(input, checks, out);
  subject_points(input, out);
}

// The HTML facts are needed by the first point only; the other three work from what was collected
// with the campaign.
void append_content_points(const ChecklistInput& input, const HtmlFacts& html, std::vector<CheckPoint>& out) {
  message_point(input, html, out);
  fields_point(input, out);
  functions_point(input, out);
  attachments_point(input, out);
}

}  // namespace ruvarivedo::checks
