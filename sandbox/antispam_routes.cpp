// The editor server's antispam analysis: a small scorer with the answer and refusal forms of the
// real service (score, threshold, status, rules; Reason codes on refusals).
#include <algorithm>
#include <cctype>
#include <string>

#include "service.hpp"

namespace sandbox {
namespace {

// Rates one message posted to /desktop/antispam and keeps nothing between requests. Refusals come
// first, in a fixed order: token, raw size, JSON form, required fields, decoded size, sender
// address. Then each check that matches adds an entry to the rules and its note to the score, and
// the total is set against the threshold to give the status.
constexpr double antispam_threshold = 5.0;
// Applies to the decoded html. The raw body may exceed it by 65536 bytes, which leaves room for
// the other fields and the JSON syntax.
constexpr std::size_t antispam_html_limit = 5 * 1024 * 1024;

std::string antispam_lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of accented UTF-8 text can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// A plausible address: one "@", something before it, a dot in the domain after it.
bool antispam_address_ok(const std::string& a) {
  auto at = a.find('@');
  if (at == std::string::npos || at == 0 || a.find('@', at + 1) != std::string::npos) return false;
  auto dot = a.find('.', at + 2);
  return dot != std::string::npos && dot + 1 < a.size() && a.find(' ') == std::string::npos;
}

// A missing key and a value that is not a string both read as empty, so wrong types fall under the
// same refusals and rules as absent fields.
std::string antispam_text_of(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void add_antispam_routes(httplib::Server& http, Service& svc) {
  http.Post("/desktop/antispam", [&svc](const httplib::Request& req, httplib::Response& res) {
    std::string auth = req.get_header_value("Authorization");
    auto claims = auth.starts_with("Bearer ") ? check_jwt(svc.key, auth.substr(7), now_s()) : std::nullopt;
    // A valid signature is not enough: the identity token is signed with the same key but is
    // addressed to the client, so the audience decides.
    if (!claims || claims->value("aud", "") != "ruvarivedo.api")
      return send_json(res, 401, {{"Reason", "INVALID_TOKEN"}});
    if (req.body.size() > antispam_html_limit + 65536) return send_json(res, 413, {{"Reason", "TOO_LARGE"}});
    // With exceptions off, malformed JSON gives a discarded value, which the object test below
    // turns into a 400.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return send_json(res, 400, {{"Reason", "INCOMPLETE"}});
    const std::string from = antispam_text_of(body, "fromEmail"), html = antispam_text_of(body, "html");
    const std::string subject = antispam_text_of(body, "subject"), reply_to = antispam_text_of(body, "replyTo");
    const bool english = antispam_text_of(body, "lng") == "en";
    if (from.empty() || html.empty()) return send_json(res, 400, {{"Reason", "INCOMPLETE"}});
    // Measured again after decoding, since escapes make the raw length differ from the text's.
    if (html.size() > antispam_html_limit) return send_json(res, 413, {{"Reason", "TOO_LARGE"}});
    if (!antispam_address_ok(from)) return send_json(res, 400, {{"Reason", "INVALID_SENDER"}});

    json rules = json::array();
    double score = 0;
    // The one place that touches the score, so the total equals the sum of the notes listed in the
    // answer.
    auto rule = [&](const char* code, double note, const char* fr, const char* en) {
      rules.push_back({{"code", code}, {"note", note}, {"description", english ? en : fr}});
      score += note;
    };
    const std::string subj = antispam_lower(subject), text = antispam_lower(html);
    if (subj.empty()) rule("MISSING_SUBJECT", 1.8, "<p>Le message n'a pas d'<b>objet</b>.</p>", "<p>The message has no <b>subject</b>.</p>");
    if (subj.starts_with("re:") || subj.starts_with("fwd:"))
      rule("FAKE_REPLY", 2.2, "<p>L'objet imite une <b>réponse</b>.</p>", "<p>The subject mimics a <b>reply</b>.</p>");
    // Works on the subject as typed, not the lowered copy. An upper-case letter is required as
    // well, so "12345678" is not flagged while "PROMO 2024" is. The length is in bytes.
    if (subject.size() >= 8 && std::none_of(subject.begin(), subject.end(), [](unsigned char c) { return std::islower(c); }) &&
        std::any_of(subject.begin(), subject.end(), [](unsigned char c) { return std::isupper(c); }))
      rule("SUBJ_ALL_CAPS", 1.6, "<p>Objet écrit en <b>majuscules</b>.</p>", "<p>Subject written in <b>capitals</b>.</p>");
    for (const char* word : {"gratuit", "free money", "viagra", "100% offert"})
      if (text.find(word) != std::string::npos || subj.find(word) != std::string::npos) {
        rule("SPAM_WORDS", 3.1, "<p>Mots typiques du <b>spam</b>&nbsp;: gratuit, offert&hellip;</p>",
             "<p>Words typical of <b>spam</b>&nbsp;: free, offered&hellip;</p>");
        // One hit is enough: a message with several of these words still gets 3.1 once.
        break;
      }
    if (antispam_lower(from).starts_with("noreply@") || antispam_lower(from).starts_with("no-reply@"))
      rule("NOREPLY_SENDER", 1.0, "<p>Expéditeur «&nbsp;noreply&nbsp;».</p>", "<p>A «&nbsp;noreply&nbsp;» sender.</p>");
    if (!reply_to.empty() && !antispam_address_ok(reply_to))
      rule("BAD_REPLY_TO", 1.5, "<p>Adresse de réponse invalide.</p>", "<p>Invalid reply-to address.</p>");
    // A missing subject and a spam word give 1.8 + 3.1 = 4.9, a warning; a noreply sender on top
    // makes 5.9, a fail.
    const char* status = score >= antispam_threshold ? "fail" : score > 0 ? "warning" : "ok";
    send_json(res, 200, {{"score", score}, {"threshold", antispam_threshold}, {"status", status}, {"rules", rules}});
  });
}

const RouteFamily antispam_routes{"antispam", add_antispam_routes};

}  // namespace
}  // namespace sandbox
