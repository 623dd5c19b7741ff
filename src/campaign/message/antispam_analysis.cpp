/*
 * Gets a campaign message scored by the editor's server and turns whatever comes back into an
 * analysis or a message for the user. The input is checked before any network work, then the
 * address and the client are built, so a failure in any of these returns without a request. The
 * answer is sorted by HTTP status: 200 goes to read_antispam_answer, 401 becomes the retry error,
 * and the rest goes to antispam_error_message with the server's reason code when one can be read.
 */
#include "campaign/message/antispam_analysis.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/bounded_json.hpp"
#include "base/try.hpp"
#include "campaign/message/antispam_reply.hpp"
#include "campaign/message/editor_session.hpp"
#include "i18n/text.hpp"
#include "options/http_client.hpp"
#include "options/log.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::message {
namespace {

using json = nlohmann::json;

std::string antispam_trimmed(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  // Blank text has to leave early: with first at npos, substr would throw. Otherwise " a b\n"
  // gives first = 1 and last = 3, so substr(1, 3) keeps "a b" with its inner space.
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(space) - first + 1));
}

}  // namespace

json antispam_request_body(const AntispamInput& input) {
  // Any UI language other than English is sent as "fr".
  return json{{"fromEmail", antispam_trimmed(input.from_email)},
              {"fromName", antispam_trimmed(input.from_name)},
              {"replyTo", antispam_trimmed(input.reply_to)},
              {"subject", input.subject},
              {"html", input.html},
              {"lng", i18n::ui_language() == i18n::Language::English ? "en" : "fr"}};
}

Result<records::antispam::Analysis> run_antispam_analysis(const std::string& editor_url, const std::string& token,
                                                          const AntispamInput& input) {
  // Trimming here serves the test alone: HTML made of nothing but white space counts as no
  // message, yet real HTML goes out untrimmed.
  if (antispam_trimmed(input.from_email).empty() || antispam_trimmed(input.html).empty())
    return std::unexpected(cmd_error("Analyse impossible : choisissez un expéditeur et créez le message."));
  auto server = TRY(options::check_server_url(editor_url, "de l'éditeur"));
  auto address = with_path(server.url, "/desktop/antispam");
  if (!address) return std::unexpected(CmdError{address.error()});
  auto client = options::build_http_client(45);
  if (!client) return std::unexpected(cmd_error("Client HTTP indisponible : {e}", {{"e", client.error()}}));

  const auto start = std::chrono::steady_clock::now();
  // By default dump throws on text that is not valid UTF-8; the replace handler substitutes
  // U+FFFD, so a stray byte in a stored message cannot abort the request.
  auto r = client->send({.method = "POST",
                         .url = *address,
                         .headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
                         .body = antispam_request_body(input).dump(-1, ' ', false, json::error_handler_t::replace)});
  if (!r) {
    if (r.error().kind == options::TransportErrorKind::Timeout)
      return std::unexpected(cmd_error("Le service d'analyse antispam ne répond pas (délai dépassé)."));
    return std::unexpected(cmd_error("Service d'analyse antispam injoignable : {e}", {{"e", r.error().detail}}));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  options::log_line(fmt::format("POST /desktop/antispam : HTTP {} en {} ms", r->status, ms.count()));

  if (r->status == 200) {
    auto analysis = read_antispam_answer(r->body);
    if (!analysis)
      return std::unexpected(cmd_error("Réponse de l'analyse antispam illisible : {e}", {{"e", analysis.error()}}));
    return std::move(*analysis);
  }
  if (r->status == 401) return std::unexpected(auth_retry_error());
  std::optional<std::string> reason;
  // A failed answer need not be JSON, nor carry a text Reason: reason then stays empty and the
  // message rests on the status.
  if (auto parsed = base::parse_json(r->body); parsed && parsed->is_object())
    if (auto it = parsed->find("Reason"); it != parsed->end() && it->is_string()) reason = it->get<std::string>();
  return std::unexpected(CmdError{antispam_error_message(r->status, reason)});
}

}  // namespace ruvarivedo::message
