// The later points of the checklist: the message's weight, its unsubscribe and consent links, its
// images and links, forgotten example texts, the expiry date, the test sending, the campaign's
// unsubscribe list on the account, the sending service's maintenance, batches and credit.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <variant>

#include "campaign/checks/checklist.hpp"
#include "campaign/checks/checklist_wording.hpp"
#include "campaign/lists/domains.hpp"
#include "campaign/message/check_text.hpp"
#include "campaign/message/sender_checks.hpp"
#include "campaign/message/spam_estimate.hpp"
#include "campaign/message/text_patterns.hpp"
#include "campaign/sending/batch_plan.hpp"
#include "campaign/sending/preparation.hpp"
#include "campaign/store/file/date_time_text.hpp"
#include "i18n/display_zone.hpp"

namespace ruvarivedo::checks {

using json = nlohmann::json;
using namespace wording;

namespace {

constexpr std::string_view content_group = "Message";
constexpr std::string_view send_group = "Envoi";
// 102,400 bytes is 100 × 1024. The warning in weight_point spells the limit out as "102 Ko", so
// changing this value means changing that text too.
constexpr std::int64_t gmail_clip = 102'400;
// 5 × 1024 × 1024 bytes. The error text formats this constant, so its wording follows the value.
constexpr std::int64_t weight_limit = 5'242'880;

using Clock = std::chrono::system_clock;

// Only the text is folded to upper case, so the needle must already be upper case: "#UNSUB#" finds
// "#unsub#", but a lower-case needle would never match a letter. Characters outside a-z, such as
// "#" or accented bytes, are compared as they are.
bool contains_ascii_ci(std::string_view text, std::string_view upper_needle) {
  auto it = std::search(text.begin(), text.end(), upper_needle.begin(), upper_needle.end(), [](char a, char b) {
    return (a >= 'a' && a <= 'z' ? char(a - 32) : a) == b;
  });
  return it != text.end();
}

// Adds the parsed fraction of a second in nanoseconds, then cuts the sum to the clock's own tick.
// Unreadable text gives nullopt, which the callers treat as if no date had been given.
std::optional<Clock::time_point> read_instant(std::string_view text) {
  auto t = store::parse_date_time(text);
  if (!t) return std::nullopt;
  return std::chrono::time_point_cast<Clock::duration>(std::chrono::sys_time<std::chrono::nanoseconds>(t->utc) +
                                                        std::chrono::nanoseconds(t->frac_ns));
}

// The pattern itself goes through translation, so a language can change the order of day, month
// and year. Parsing and comparing stay on the time point; this text is for display only.
std::string shown_date(Clock::time_point t) {
  return i18n::format_in_display_zone(t, i18n::translate("%d/%m/%Y à %H:%M"));
}

// The minimum keeps the end iterator within the list: 7 entries give the first 5, 3 entries give
// all 3.
std::vector<std::string> first_five(const std::vector<std::string>& all) {
  return {all.begin(), all.begin() + std::min<std::size_t>(all.size(), 5)};
}

// The weight is the HTML's length in bytes plus the attachments' size, so 90,000 bytes of HTML
// with 20,000 bytes of attachments weigh 110,000 and give the warning. Without HTML there is no
// point, even when attachments exist.
void weight_point(const ChecklistInput& in, const std::string& html, std::vector<CheckPoint>& out) {
  if (html.empty()) return;
  const std::int64_t weight = static_cast<std::int64_t>(html.size()) + in.attachment_size;
  const std::string size = store::format_file_size(weight);
  auto p = [&](std::string_view status, std::string summary, std::optional<std::string> fix = std::nullopt) {
    out.push_back(point("weight", content_group, "Poids du message", status, std::move(summary), std::move(fix)));
  };
  // Both limits are inclusive: 102,400 bytes is still "ok" and 102,401 warns; 5,242,880 still
  // warns and one byte more is the error.
  if (weight <= gmail_clip) return p("ok", say("Poids du message : {size}.", {{"size", size}}));
  if (weight <= weight_limit)
    return p("warn",
             say("Le message pèse {size} : au-delà de 102 Ko, Gmail le coupe (« Message tronqué ») et le lien de "
                 "désabonnement peut disparaître. Allégez-le dans l'éditeur (moins de contenu, images plus légères).",
                 {{"size", size}}),
             "editor");
  p("error",
    say("Le message pèse {size} : au-delà de {max}, il ne peut pas partir. Allégez-le dans l'éditeur (images plus légères) "
        "ou retirez des pièces jointes.",
        {{"size", size}, {"max", store::format_file_size(weight_limit)}}),
    "editor");
}

// Looks for the link in the HTML first and consults the account only when it is missing, because
// the account's setting decides just how serious the absence is.
void unsub_point(const std::string& html, const ChecklistChecks& checks, std::vector<CheckPoint>& out) {
  if (html.empty()) return;
  auto p = [&](std::string_view status, std::string summary, std::optional<std::string> fix = std::nullopt) {
    out.push_back(point("unsub", content_group, "Lien de désabonnement", status, std::move(summary), std::move(fix)));
  };
  // #UNSUBALL# holds #UNSUB only as a prefix, so both markers are looked for.
  if (contains_ascii_ci(html, "#UNSUB#") || contains_ascii_ci(html, "#UNSUBALL#") || message::patterns::found_in(message::patterns::unsub_tag_regex(), html))
    return p("ok", say("Présent dans le message."));
  const json* account = answer_of(checks.account);
  // Starts as true so that, without an answer about the account, the missing link stays a warning
  // and is not claimed to be mandatory.
  bool may_omit = true;
  if (account) {
    auto it = account->is_object() ? account->find("SendWithoutUnsubscribeLink") : account->end();
    // Once there is an answer, only an explicit boolean true allows the omission. A missing field,
    // another type or an answer that is not an object all make the link mandatory. The object test
    // comes first because the field can be looked up only in an object.
    may_omit = account->is_object() && it != account->end() && it->is_boolean() && it->get<bool>();
  }
  if (account && !may_omit)
    return p("error",
             say("Aucun lien de désabonnement, obligatoire sur votre compte : dans l'éditeur, ajoutez en bas du message "
                 "un lien de type « Lien de désabonnement »."),
             "editor");
  p("warn",
    say("Aucun lien de désabonnement : dans l'éditeur, ajoutez en bas du message un lien de type « Lien de "
        "désabonnement »."),
    "editor");
}

// Raised only when open tracking is on and the marker is absent, whatever its letter case. It is
// information, not a warning, and a message that has the link gets no point at all.
void consent_link_point(const ChecklistInput& in, const std::string& html, std::vector<CheckPoint>& out) {
  if (html.empty() || !in.filters.trackEmails || contains_ascii_ci(html, "#TRCKCONSENT#")) return;
  out.push_back(point("consent_link", content_group, "Lien de consentement au suivi", "info",
                      say("Pas de lien de consentement au suivi : vos destinataires ne peuvent ni donner ni retirer leur "
                          "accord au suivi des ouvertures. Dans l'éditeur, ajoutez un lien de type « Consentement au "
                          "suivi des ouvertures »."),
                      "editor"));
}

// Sorts the images into three kinds of fault, adds one point for each kind found, and falls back
// to a single "ok" point when there is none. No images means no point.
void images_points(const std::vector<message::HtmlImage>& images, std::vector<CheckPoint>& out) {
  if (images.empty()) return;
  const auto unhosted = message::unhosted_image_srcs(images);
  const auto insecure = message::insecure_image_srcs(images);
  const auto no_alt = message::images_without_alt(images);
  // The count comes from the full list while the details are passed separately, so 7 unhosted
  // images give a summary saying 7 above 5 listed addresses.
  auto add = [&](std::string_view id, std::string_view label, std::string_view status, const std::vector<std::string>& list,
                 std::string_view one, std::string_view many, std::vector<std::string> details,
                 std::optional<std::string> show) {
    if (list.empty()) return;
    auto p = point(id, content_group, label, status, say_count(static_cast<std::int64_t>(list.size()), one, many), "editor",
                   std::move(show));
    p.details = std::move(details);
    out.push_back(std::move(p));
  };
  add("images", "Images", "error", unhosted,
      "{n} image ne s'affichera pas : son adresse n'est pas une adresse internet complète. Dans l'éditeur, remplacez-la en "
      "important l'image.",
      "{n} images ne s'afficheront pas : leur adresse n'est pas une adresse internet complète. Dans l'éditeur, "
      "remplacez-les en important les images.",
      first_five(unhosted), std::nullopt);
  add("images_http", "Images non sécurisées", "warn", insecure,
      "{n} image en http:// (non sécurisé), que certaines messageries bloquent : dans l'éditeur, remplacez son adresse par "
      "une adresse en https://.",
      "{n} images en http:// (non sécurisé), que certaines messageries bloquent : dans l'éditeur, remplacez leur adresse "
      "par une adresse en https://.",
      first_five(insecure), std::nullopt);
  // The details get the whole list here, not the first five as in the two calls above.
  add("images_alt", "Texte alternatif des images", "warn", no_alt,
      "{n} image sans texte alternatif (le texte affiché quand les images sont bloquées) : dans l'éditeur, cliquez sur "
      "l'image et remplissez « Texte alternatif ».",
      "{n} images sans texte alternatif (le texte affiché quand les images sont bloquées) : dans l'éditeur, cliquez sur "
      "chacune et remplissez « Texte alternatif ».",
      no_alt, "imagesNoAlt");
  // Reads the result back from the shared list by id, so these ids must match those given to add
  // above. A new kind of image fault has to be named here too, or the "ok" point would appear
  // beside it.
  bool flagged = std::ranges::any_of(out, [](const CheckPoint& p) {
    return p.id == "images" || p.id == "images_http" || p.id == "images_alt";
  });
  // The "ok" point reuses the id "images" of the unhosted error; the test above keeps the two from
  // appearing together.
  if (!flagged)
    out.push_back(point("images", content_group, "Images", "ok",
                        say_count(static_cast<std::int64_t>(images.size()), "{n} image, hébergée en ligne.",
                                  "{n} images, toutes hébergées en ligne.")));
}

// An HTTP status given as an integer; 0 for anything else (a JSON 0 reads as unsigned too).
std::int64_t status_code(const json* code) {
  // is_number_integer holds for signed and unsigned values alike, so this one test lets both
  // through to the lines below.
  if (!code || !code->is_number_integer()) return 0;
  // Values above INT64_MAX are capped before the cast, which would otherwise turn them negative
  // and make the caller read them as no status at all.
  if (code->is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(code->get<std::uint64_t>(), INT64_MAX));
  return code->get<std::int64_t>();
}

// Joins three sources into one point: the addresses in the message, the answer of the link check,
// and the comparison of shown and real addresses. The details are gathered first, and the summary
// is then picked from the counters and from those details.
void links_point(const std::vector<message::HtmlLink>& links, const ChecklistChecks& checks, std::vector<CheckPoint>& out) {
  if (links.empty()) return;
  std::int64_t no_target = 0, insecure = 0;
  for (const auto& l : links) {
    // An empty address or a lone "#" leads nowhere; "#section" is not counted here.
    if (l.href.empty() || l.href == "#") ++no_target;
    if (l.href.size() >= 7) {
      std::string head = lower(std::string_view(l.href).substr(0, 7));
      if (head == "http://") ++insecure;
    }
  }
  // judged counts the checked entries, unjudgeable those whose site refuses the check, and faulty
  // the bad ones. The last two are disjoint subsets of the first, which the subtraction in the
  // summary relies on.
  std::int64_t judged = 0, unjudgeable = 0, faulty = 0;
  std::string status = "ok";
  std::vector<std::string> details;
  if (const json* answer = answer_of(checks.links); answer && answer->is_array()) {
    for (const auto& e : *answer) {
      std::string link;
      if (e.is_object())
        if (auto it = e.find("Link"); it != e.end() && it->is_string()) link = it->get<std::string>();
      // Addresses holding "{{" and those starting with "#" are left out of every counter, whatever
      // the check said of them.
      if (link.find("{{") != std::string::npos || link.starts_with("#")) continue;
      ++judged;
      // Gives null for a missing field or for an entry that is not an object, so the tests below
      // must check the pointer before reading a value.
      auto member = [&](std::string_view name) -> const json* {
        if (!e.is_object()) return nullptr;
        auto it = e.find(name);
        return it == e.end() ? nullptr : &*it;
      };
      const json* format = member("IsFormatValid");
      const json* reachable = member("IsLinkAccessible");
      const json* code = member("Status");
      // The format is judged first, so a malformed link that is also unreachable is reported once.
      // Only an explicit false counts as a fault, here and in the reachability test below.
      if (format && format->is_boolean() && !format->get<bool>()) {
        details.push_back(say("Format invalide : {link}", {{"link", link}}));
        ++faulty;
      } else if (!(reachable && reachable->is_boolean() && !reachable->get<bool>())) {
        // answers
      } else if (auto value = status_code(code); value >= 1) {
        // With these codes the site did answer but turned the check away, so the link goes to
        // unjudgeable and does not by itself raise a warning. A 404 instead lands in the branch
        // below and counts as faulty.
        if (value == 403 || value == 429 || value == 999) {
          details.push_back(say("Non vérifiable (le site refuse les vérifications automatiques) : {link}", {{"link", link}}));
          ++unjudgeable;
        } else {
          details.push_back(say("Ne répond pas (réponse {status}) : {link}", {{"status", std::to_string(value)}, {"link", link}}));
          ++faulty;
        }
      } else {
        // Reached when the status is absent, not an integer, zero or negative, so there is no
        // response number to show.
        details.push_back(say("Ne répond pas : {link}", {{"link", link}}));
        ++faulty;
      }
    }
  } else if (const auto* e = error_of(checks.links)) {
    // Provisional: the lines below replace "unknown" with "warn" as soon as the message itself
    // shows a problem, since that holds without the remote check.
    status = "unknown";
    details.push_back(say("Liens non vérifiés : {e}", {{"e", *e}}));
  }
  auto misleading = message::phishing_lines(message::link_mismatch_messages(links));
  const bool mismatch = !misleading.empty();
  if (mismatch) status = "warn";
  // The order in which details are added matters, because the summary may reuse the first one.
  details.insert(details.end(), misleading.begin(), misleading.end());
  // Unjudgeable links are deliberately absent from this test. With none of these faults and no
  // mismatch, the status stays "ok", or "unknown" if the check failed.
  if (no_target > 0 || insecure > 0 || faulty > 0) status = "warn";
  if (no_target > 0)
    details.push_back(say_count(no_target, "{n} lien sans destination : dans l'éditeur, donnez-lui une adresse ou retirez-le.",
                                "{n} liens sans destination : dans l'éditeur, donnez-leur une adresse ou retirez-les."));
  if (insecure > 0)
    details.push_back(say_count(insecure, "{n} lien en http:// (non sécurisé) : dans l'éditeur, passez son adresse en https://.",
                                "{n} liens en http:// (non sécurisé) : dans l'éditeur, passez leur adresse en https://."));
  std::string summary;
  // Faulty links take the summary first, then a misleading address; otherwise the first detail
  // line is reused, for example the reason why the check failed when the status is "unknown".
  if (status != "ok") {
    if (faulty > 0)
      summary = say_count(faulty,
                          "{n} lien ne répond pas ou est mal formé : corrigez son adresse dans l'éditeur (détail "
                          "ci-dessous).",
                          "{n} liens ne répondent pas ou sont mal formés : corrigez leur adresse dans l'éditeur (détail "
                          "ci-dessous).");
    else if (mismatch)
      summary = say("Un lien affiche une adresse qui n'est pas sa destination, ce que les filtres antispam prennent pour de "
                    "l'hameçonnage : dans l'éditeur, faites-lui afficher un texte (« Voir le site ») ou sa vraie adresse.");
    else
      summary = details.empty() ? std::string() : details.front();
  } else if (judged > unjudgeable) {
    // The status is "ok" here, so faulty is 0 and the difference is the number of links that
    // passed: 5 judged with 2 unjudgeable gives 3.
    summary = say_count(judged - unjudgeable, "{n} lien vérifié, il répond.", "{n} liens vérifiés, tous répondent.");
  } else if (unjudgeable >= 1) {
    // Here every judged link was unjudgeable, so the text avoids saying that any of them answers.
    summary = say(unjudgeable == 1 ? "Lien non vérifiable : son site refuse les vérifications automatiques."
                                   : "Liens non vérifiables : leurs sites refusent les vérifications automatiques.");
  } else {
    // Nothing was judged, either for lack of a result or because each entry was skipped, so only
    // the number of links in the message is stated.
    summary = say_count(static_cast<std::int64_t>(links.size()), "{n} lien", "{n} liens") + ".";
  }
  auto p = point("links", content_group, "Liens", status, std::move(summary), "editor");
  p.details = std::move(details);
  out.push_back(std::move(p));
}

// Asks for at most 5 samples, which bounds the length of the summary. Empty text gives no point
// rather than an "ok".
void proofread_point(const std::string& text, std::vector<CheckPoint>& out) {
  if (text.empty()) return;
  auto samples = message::placeholder_samples(text, 5);
  if (samples.empty()) {
    out.push_back(point("proofread", content_group, "Relecture", "ok", say("Aucun texte d'exemple oublié.")));
    return;
  }
  std::string found;
  // The separator is left out while found is still empty, so two samples "a" and "b" give "a, b".
  for (const auto& s : samples) found += (found.empty() ? "" : ", ") + s;
  out.push_back(point("proofread", content_group, "Relecture", "warn",
                      say("Texte d'exemple oublié, à remplacer dans l'éditeur : {found}.", {{"found", found}}), "editor"));
}

// The departure the other dates are compared with: the scheduled time if it can be read, otherwise
// the present moment. An unreadable schedule is therefore handled like an immediate sending.
Clock::time_point reference_time(const std::optional<std::string>& scheduled_at) {
  if (scheduled_at)
    if (auto t = read_instant(*scheduled_at)) return *t;
  return Clock::now();
}

// A fixed expiry date takes precedence over a number of days after sending. If the date cannot be
// read, control falls through to the number of days, and with neither option there is no point.
void expiry_point(const ChecklistInput& in, Clock::time_point reference, std::vector<CheckPoint>& out) {
  constexpr std::string_view label = "Date d'expiration";
  if (in.options.expiresAt)
    if (auto at = read_instant(*in.options.expiresAt)) {
      const std::string when = shown_date(*at);
      // The expiry must be strictly later than the departure: a message leaving at 10:00 and
      // expiring at 10:00 is already an error.
      if (*at > reference)
        out.push_back(point("expiration", content_group, label, "ok",
                            say("Le message expire le {when} : les messageries pourront le supprimer ensuite.",
                                {{"when", when}})));
      else
        out.push_back(point("expiration", content_group, label, "error",
                            say("Le message expire le {when}, avant son départ : changez la date ou retirez-la (Message, "
                                "« Options »).",
                                {{"when", when}}),
                            "message", "options"));
      // Ends here so that a campaign with both options set does not get a second "expiration"
      // point.
      return;
    }
  // No comparison with the departure is made, because this delay is counted from the sending
  // itself.
  if (in.options.expiresAfterDays)
    out.push_back(point("expiration", content_group, label, "ok",
                        say_count(*in.options.expiresAfterDays, "Le message expire {n} jour après son envoi.",
                                  "Le message expire {n} jours après son envoi.")));
}

// Compares the present message with what was recorded at the last test: the hash of the HTML and
// the subject. Other changes, such as to the sender, do not affect this point.
void test_point(const ChecklistInput& in, const std::string& html, std::vector<CheckPoint>& out) {
  auto warn = [&](std::string summary) {
    out.push_back(point("test", send_group, "Envoi de test", "warn", std::move(summary), "test", "testSend"));
  };
  if (!in.last_test)
    return warn(say("Aucun envoi de test : envoyez-vous la campagne avant de la diffuser (Filtres & envoi, « Envoyer le "
                    "test »)."));
  // Subjects are trimmed on both sides, so a stray space at the ends does not call for a new test,
  // and a missing subject equals an empty one. Empty HTML never counts as tested.
  if (!html.empty() && sending::html_sha256_hex(html) == in.last_test->html_sha256 &&
      trimmed(in.last_test->subject) == trimmed(in.message.subject.value_or("")))
    return out.push_back(point("test", send_group, "Envoi de test", "ok", say("Le message actuel a été testé.")));
  warn(say("Le message a changé depuis le dernier envoi de test : envoyez-vous un nouveau test (Filtres & envoi, « Envoyer "
           "le test »)."));
}

// The sizes must be compared first: std::equal is given no end for b, so it would read past it if
// b were shorter than a.
bool same_ascii_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto f = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
           return f(x) == f(y);
         });
}

// Checks that the unsubscribe list stored in the campaign exists on the connected account,
// comparing ids without regard to ASCII letter case.
void tracking_point(const ChecklistInput& in, const json& account, std::vector<CheckPoint>& out) {
  if (!in.tracking) return;
  // Starts as true so that an absent, empty or malformed list of accounts raises nothing. Only a
  // non-empty array without the id proves that the list is missing.
  bool found = true;
  if (account.is_object())
    if (auto it = account.find("TrackingAccounts"); it != account.end() && it->is_array() && !it->empty())
      found = std::ranges::any_of(*it, [&](const json& e) {
        if (!e.is_object()) return false;
        auto id = e.find("ID");
        return id != e.end() && id->is_string() && same_ascii_ci(id->get_ref<const std::string&>(), in.tracking->accountId);
      });
  if (found) return;
  // Falls back to the id so that the message never quotes an empty name.
  const std::string list = in.tracking->caption.empty() ? in.tracking->accountId : in.tracking->caption;
  // Before a first sending this is a warning, as the list chosen in the sending settings will
  // apply. After one it is an error that offers no setting to change, since the remedy is to
  // connect to the other account.
  if (!in.already_sent)
    out.push_back(point("tracking", send_group, "Liste des désabonnés", "warn",
                        say("La liste des désabonnés enregistrée dans la campagne (« {list} ») n'existe pas sur le compte "
                            "connecté : c'est celle choisie dans Filtres & envoi qui sera appliquée. Vérifiez qu'elle "
                            "convient.",
                            {{"list", list}}),
                        "send", "tracking"));
  else
    out.push_back(point("tracking", send_group, "Liste des désabonnés", "error",
                        say("La liste des désabonnés de la campagne (« {list} ») n'existe pas sur le compte connecté : "
                            "l'envoi serait refusé. Connectez-vous au compte qui a déjà envoyé cette campagne.",
                            {{"list", list}})));
}

// Reports a maintenance window that has not ended by the departure. For a window from 12:00 to
// 14:00, leaving at 13:00 gives a warning, leaving at 11:00 gives information, and leaving at
// 15:00 gives nothing.
void service_point(const json& account, Clock::time_point reference, std::vector<CheckPoint>& out) {
  if (!account.is_object()) return;
  auto it = account.find("ScheduledMaintenance");
  if (it == account.end() || !it->is_object()) return;
  auto text = [&](std::string_view name) -> std::optional<Clock::time_point> {
    auto m = it->find(name);
    if (m == it->end() || !m->is_string()) return std::nullopt;
    return read_instant(m->get_ref<const std::string&>());
  };
  auto start = text("Start");
  auto end = text("End");
  // Both ends must be readable, as the text shows both and the status depends on the start. A
  // window ending exactly at the departure is still reported.
  if (!start || !end || *end < reference) return;
  out.push_back(point("service", send_group, "Service d'envoi", reference >= *start ? "warn" : "info",
                      say("Maintenance du service d'envoi prévue du {start} au {end} : les envois peuvent être retardés. "
                          "Si possible, planifiez l'envoi après.",
                          {{"start", shown_date(*start)}, {"end", shown_date(*end)}})));
}

// Reads the number of available e-mails from the first entry of "Details" only, as a number or as
// text. Whatever cannot be read gives 0; negative values are passed on, and the caller gives them
// a meaning of their own.
std::int64_t available_of(const json& answer) {
  if (!answer.is_object()) return 0;
  auto details = answer.find("Details");
  if (details == answer.end() || !details->is_array() || details->empty() || !(*details)[0].is_object()) return 0;
  const json& first = (*details)[0];
  auto it = first.find("Available");
  if (it == first.end()) return 0;
  // Must come before the signed test, because is_number_integer is true for unsigned values as
  // well and would skip the overflow guard.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) {
    std::string_view s = base::trim_unicode_space(it->get_ref<const std::string&>());
    // std::from_chars accepts a minus sign but not a plus, so one plus is removed: "+250" gives
    // 250, while "++250" is refused on the next line.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.starts_with('+')) return 0;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end of the text, otherwise "12a" would pass as 12.
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return v;
  }
  return 0;
}

// The batch plan is made first because the credit refusal needs it to name the batch concerned. A
// refused plan does not stop the credit check, and with nobody selected neither point appears.
void batch_and_credit_points(const ChecklistInput& in, const ChecklistChecks& checks,
                             const std::optional<std::string>& scheduled_at, std::vector<CheckPoint>& out) {
  if (in.selection.selected < 1) return;
  auto plan = sending::plan_batches(in.batches, in.selection.selected, scheduled_at, sending::local_now());
  // Null when the plan is a refusal text. The size test below dereferences it, so it relies on the
  // plan being a list of slots whenever it is not a refusal.
  const auto* slots = std::get_if<std::vector<sending::BatchSlot>>(&plan);
  if (const auto* refusal = std::get_if<std::string>(&plan))
    out.push_back(point("batches", send_group, "Envoi par tranches", "error", *refusal, "send", "batches"));
  else if (slots->size() >= 2)
    out.push_back(point("batches", send_group, "Envoi par tranches", "ok",
                        say("{count} tranches de {size} e-mails au plus.",
                            {{"count", std::to_string(slots->size())},
                             {"size", i18n::format_thousands(in.batches.size)}}),
                        "send"));
  constexpr std::string_view label = "Crédit et quotas";
  // The error is looked at before the answer so that its text can be shown; the test after it
  // covers a check that has neither.
  if (const auto* e = error_of(checks.credit))
    return out.push_back(point("credit", send_group, label, "unknown", say("Crédit non vérifié : {e}", {{"e", *e}})));
  const json* answer = answer_of(checks.credit);
  if (!answer) return out.push_back(point("credit", send_group, label, "unknown", say("Crédit non vérifié.")));
  // Only an explicit false refuses the sending; if the field is absent or not a boolean, control
  // goes on to the "ok" point.
  if (answer->is_object())
    if (auto can = answer->find("CanSend"); can != answer->end() && can->is_boolean() && !can->get<bool>()) {
      auto reason_it = answer->find("Reason");
      std::string code = reason_it != answer->end() && reason_it->is_string() ? reason_it->get<std::string>() : "";
      const std::string reason = message::api_refusal_text(code);
      auto failed = answer->find("FailedIndex");
      std::optional<std::int64_t> index;
      // A negative index is ignored. The unsigned test comes first so that the sign is examined
      // only for signed values.
      if (failed != answer->end() && failed->is_number_integer() &&
          (failed->is_number_unsigned() || failed->get<std::int64_t>() >= 0))
        index = failed->is_number_unsigned() ? static_cast<std::int64_t>(failed->get<std::uint64_t>())
                                             : failed->get<std::int64_t>();
      // The index counts from 0 and the text from 1, so index 2 is shown as batch 3. With a single
      // batch or a refused plan the number would mean nothing to the reader and is left out.
      std::string summary = index && slots && slots->size() >= 2
                                ? say("Envoi impossible (tranche {batch}) : {reason}.",
                                      {{"batch", std::to_string(*index + 1)}, {"reason", reason}})
                                : say("Envoi impossible : {reason}.", {{"reason", reason}});
      return out.push_back(point("credit", send_group, label, "error", std::move(summary), "credits"));
    }
  const std::int64_t available = available_of(*answer);
  // A negative figure is not shown as a quantity: -1 gives just "Envoi possible.", while 1500 is
  // quoted in the text.
  out.push_back(point("credit", send_group, label, "ok",
                      available < 0 ? say("Envoi possible.")
                                    : say("Envoi possible : {n} e-mails disponibles à cette date.",
                                          {{"n", i18n::format_thousands(available)}})));
}

// The antispam point: what the estimate needs of the neighbours is judged here.
void antispam_point(const ChecklistInput& in, const ChecklistChecks& checks, const std::string& html,
                    std::vector<CheckPoint>& out) {
  const std::string sender = trimmed(in.message.from_email.value_or(""));
  const std::string reply_to = trimmed(in.message.reply_to.value_or(""));
  const std::string domain = domain_of(sender);
  // Null means there is no answer about the domains. This is passed on as domains_answered, so
  // that an unanswered check can be told from an answer that lacks the sender's domain.
  const json* domains = answer_of(checks.domains);
  // The analysis pointer is null unless the variant holds an Analysis. The error text is filled
  // below from the same variant, so at most one of the two is set.
  message::SpamFacts facts{.html = html,
                           .sender = sender,
                           .reply_to = reply_to,
                           .subject = in.message.subject ? std::string_view(*in.message.subject) : std::string_view(),
                           .track_emails = in.filters.trackEmails,
                           .sender_noreply = is_noreply_address(sender),
                           .reply_to_noreply = !reply_to.empty() && is_noreply_address(reply_to),
                           .sender_on_webmail = lists::mail_operator_of(domain).has_value(),
                           .analysis = std::get_if<records::antispam::Analysis>(&checks.antispam),
                           .antispam_error = std::nullopt,
                           .domains_answered = domains != nullptr,
                           .account_domain = domains ? message::find_account_domain(*domains, domain) : nullptr,
                           .dmarc_policy = checks.dmarc};
  if (const auto* e = std::get_if<std::string>(&checks.antispam)) facts.antispam_error = *e;
  auto found = message::antispam_point(facts);
  // The estimate may have nothing to say, in which case the checklist gets no antispam point.
  if (!found) return;
  auto p = point("antispam", content_group, found->label, found->status, std::move(found->summary), "antispam");
  p.details = std::move(found->details);
  out.push_back(std::move(p));
}

}  // namespace

// Points appear in the order of these calls, and each helper decides for itself whether it has
// anything to add. The images, links and text come from facts but the HTML from input, so the
// caller must pass facts drawn from that same message.
void append_message_points(const ChecklistInput& input, const ChecklistChecks& checks, const HtmlFacts& facts,
                           std::vector<CheckPoint>& out) {
  // A static empty string gives the reference below something lasting to bind to when there is no
  // HTML, without copying the message. The helpers then see empty HTML and mostly stay silent.
  static const std::string none;
  const std::string& html = input.message.html ? *input.message.html : none;
  weight_point(input, html, out);
  unsub_point(html, checks, out);
  consent_link_point(input, html, out);
  images_points(facts.images, out);
  links_point(facts.links, checks, out);
  proofread_point(facts.text, out);
  antispam_point(input, checks, html, out);
}

void append_send_points(const ChecklistInput& input, const ChecklistChecks& checks,
                        const std::optional<std::string>& scheduled_at, std::vector<CheckPoint>& out) {
  static const std::string none;
  const std::string& html = input.message.html ? *input.message.html : none;
  // Computed once so that the expiry and the maintenance are judged against the same instant, even
  // when it is the present moment.
  const auto reference = reference_time(scheduled_at);
  expiry_point(input, reference, out);
  test_point(input, html, out);
  // Both points read the account's answer, so they are skipped when there is none; the points
  // around them do not depend on it.
  if (const json* account = answer_of(checks.account)) {
    tracking_point(input, *account, out);
    service_point(*account, reference, out);
  }
  batch_and_credit_points(input, checks, scheduled_at, out);
}

}  // namespace ruvarivedo::checks
