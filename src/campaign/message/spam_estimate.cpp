/*
 * Turns the facts about one message into a single checklist entry with a status, a summary and
 * detail lines. antispam_point takes the server's analysis when there is one; otherwise it adds up
 * the weights from local_spam_contributions and sets the status from the sum. The rules do not
 * depend on each other, and each adds at most one entry, in the order of the code. SpamFacts holds
 * views and pointers, so what they refer to must outlive the call.
 */
#include "campaign/message/spam_estimate.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii_case.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/check_text.hpp"
#include "campaign/message/text_patterns.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::message {
namespace {

std::string spam_domain_of(std::string_view address) {
  auto at = address.rfind('@');
  // Without an @ the domain is empty, so such a reply-to address counts as being on another domain
  // than a valid sender.
  if (at == std::string_view::npos) return {};
  return store::unicode_lower(base::trim_unicode_space(address.substr(at + 1)));
}

std::string without_www_prefixes(std::string_view s) {
  while (s.starts_with("www.")) s.remove_prefix(4);
  return std::string(s);
}

// A link the click tracking would rewrite while its text shows the very address it goes to.
bool shows_its_own_address(const HtmlLink& link) {
  if (link.href.size() < 4 || link.href.compare(0, 4, "http") != 0) return false;
  base::Matcher m(patterns::text_domain_regex());
  // The pattern is anchored at both ends, so "example.com/a" counts as an address while "Visit
  // example.com" does not.
  if (!m.find(link.text)) return false;
  auto host = link_host(link.href);
  return host && *host == base::lower_ascii(without_www_prefixes(m.group(1)));
}

// SPF and DKIM both missing give 1 + 3 = 4; an empty list gives 0, which the caller takes as
// nothing to report.
double missing_weight(const std::vector<std::string>& labels) {
  double sum = 0;
  for (const auto& l : labels) sum += l == "SPF" ? 1 : 3;  // DKIM, DMARC and tracking weigh 3
  return sum;
}

std::string spam_joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

std::vector<std::pair<double, std::string>> local_spam_contributions(const SpamFacts& f) {
  std::vector<std::pair<double, std::string>> out;
  auto add = [&](double weight, std::string_view french, const i18n::Placeholders& args = {}) {
    out.emplace_back(weight, i18n::user_message(french, args));
  };
  const std::string domain = spam_domain_of(f.sender);
  if (f.sender_noreply) add(10, "Adresse d'expéditeur « noreply ».");
  if (!f.reply_to.empty() && f.reply_to_noreply) add(10, "Adresse de réponse « noreply ».");
  if (!f.reply_to.empty() && spam_domain_of(f.reply_to) != domain)
    add(5, "Adresse de réponse sur un autre domaine que l'expéditeur.");
  if (f.sender_on_webmail) add(2, "Expéditeur sur une messagerie grand public ({d}).", {{"d", domain}});
  if (patterns::found_in(patterns::reply_prefix_regex(), f.subject))
    add(5, "Objet qui imite une réponse (« Re: », « Fwd: »).");
  // The HTML is turned into text only when the subject has no match, and a match in both still
  // adds 2 once.
  if (patterns::found_in(patterns::prospect_regex(), f.subject) ||
      patterns::found_in(patterns::prospect_regex(), html_to_text(f.html)))
    add(2, "Le mot « prospect » (ou « prospection ») apparaît dans le message.");
  const auto links = extract_links(f.html);
  if (!link_mismatch_messages(links).empty()) add(9, "Lien dont le texte affiche une autre adresse que sa destination.");
  if (f.track_emails && std::any_of(links.begin(), links.end(), shows_its_own_address))
    add(9,
        "Lien dont le texte est une adresse : le suivi des clics la remplace et les filtres y voient de l'hameçonnage. "
        "Mettez un texte, ou désactivez le suivi de ce lien.");
  // Without an answer about the domains nothing is added, so a failed lookup does not pass for a
  // missing authentication. With an answer, an absent account object weighs 10 and an incomplete
  // one the sum of its missing records.
  if (f.domains_answered) {
    if (f.account_domain) {
      auto missing = missing_dns_records(*f.account_domain);
      if (double w = missing_weight(missing); w > 0)
        add(w, "Authentification incomplète du domaine : {missing}.", {{"missing", spam_joined(missing)}});
    } else {
      add(10, "Domaine {d} non authentifié.", {{"d", domain}});
    }
  }
  if (f.dmarc_policy && (*f.dmarc_policy == "quarantine" || *f.dmarc_policy == "reject"))
    add(10, "Politique DMARC stricte sur {d} sans authentification valide.", {{"d", domain}});
  return out;
}

std::optional<SpamPoint> antispam_point(const SpamFacts& f) {
  // check_email_syntax returns something when the address is wrong, so a true result here means no
  // point can be given.
  if (f.html.empty() || store::check_email_syntax(f.sender)) return std::nullopt;
  SpamPoint p;
  if (f.analysis) {
    const auto& a = *f.analysis;
    p.label = "Analyse antispam";
    const i18n::Placeholders args{{"score", format_score(a.score)}, {"threshold", format_score(a.threshold)}};
    if (a.status == "warning") {
      p.status = "warn";
      p.summary = i18n::user_message("Quelques points à surveiller (score {score}).", args);
    } else if (a.status == "fail") {
      p.status = "error";
      p.summary = i18n::user_message(
          "Risque spam élevé (score {score}, seuil {threshold}) : corrigez les points relevés dans « Analyse antispam ».",
          args);
    } else {
      p.status = "ok";
      p.summary = i18n::user_message("Aucun risque spam détecté.");
    }
    p.details = antispam_rule_lines(a.rules);
    return p;
  }
  const auto contributions = local_spam_contributions(f);
  double score = 0;
  for (const auto& c : contributions) score += c.first;
  const i18n::Placeholders args{{"score", decimal_comma(fmt::format("{:.1f}", score))}};
  p.label = "Analyse antispam (règles Rovure)";
  // The local estimate goes no further than warn; error is kept for the server's analysis. A
  // reply-to on another domain reaches 5 by itself and warns, while a webmail sender and the word
  // prospect give 2 + 2 = 4, hence info.
  if (score >= 5) {
    p.status = "warn";
    p.summary = i18n::user_message(
        "Risque spam élevé (score {score}) : corrigez les points relevés dans « Analyse antispam ».", args);
  } else if (score > 0) {
    p.status = "info";
    p.summary = i18n::user_message("Quelques points à surveiller (score {score}).", args);
  } else {
    p.status = "ok";
    p.summary = i18n::user_message("Aucun risque relevé par les règles Rovure.");
  }
  // The failed analysis is told in the summary only; status and score stay those of the local
  // rules.
  if (f.antispam_error)
    p.summary = i18n::user_message("{summary} SpamAssassin non consulté : {e}", {{"summary", p.summary}, {"e", *f.antispam_error}});
  p.details = contribution_labels(contributions);
  return p;
}

}  // namespace ruvarivedo::message
