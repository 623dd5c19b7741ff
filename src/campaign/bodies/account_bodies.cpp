/*
 * Carries out the account sub-commands as thin steps around the API client: each one obtains its
 * API access from the call context, sends its request and wraps the JSON answer in a reply record.
 * Local refusals (a bad address, a bad domain name, a plan that cannot be made) come before the
 * access is asked for, so they cost no request. A failing step leaves through TRY with its error,
 * except in the cancellation of scheduled sendings, which gathers its failures and goes on.
 * Cancellation and the credit check also touch the open campaign, the first to mark rows, the
 * second to read its batches setting.
 */
#include "campaign/bodies/account_bodies.hpp"

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/sending/batch_plan.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {
namespace {

// The language the API answers its own messages in.
std::pair<std::string, std::string> lng() {
  // Two values only: any interface language other than English asks for French.
  return {"lng", i18n::ui_language() == i18n::Language::English ? "en" : "fr"};
}

}  // namespace

// Spaces go first, so that final dots hidden behind them are found: " Mon-Site.FR.. " becomes
// "Mon-Site.FR.." and then "mon-site.fr".
Result<std::string> check_domain_name(std::string_view typed) {
  std::string_view trimmed = base::trim_unicode_space(typed);
  std::string_view name = trimmed;
  while (name.ends_with('.')) name.remove_suffix(1);
  // Lower-cased before the test, so the name that passes is exactly the one returned.
  std::string lower = store::unicode_lower(name);
  if (store::is_valid_domain(lower)) return lower;
  return std::unexpected(cmd_error("« {domain} » n'est pas un nom de domaine valide (exemple : mon-entreprise.fr).",
                                   {{"domain", std::string(trimmed)}}));
}

Result<records::DocInfo> mark_scheduled_cancelled(DocCallContext& ctx, const std::vector<std::int64_t>& api_ids) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::DocInfo> {
    // The status condition leaves rows already marked untouched, and an id the campaign does not
    // know updates nothing. The first database error ends the loop and is returned in place of the
    // document information.
    for (std::int64_t id : api_ids)
      TRY(store::db(doc.conn.run("UPDATE sendings SET status = 'cancelled' WHERE api_sending_id = ?1 AND status <> "
                                "'cancelled'",
                                std::to_string(id))));
    return refreshed_info(doc);
  });
}

Result<records::Batches> batches_for_check(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) { return sending::read_batches_setting(doc); });
}

Result<records::ServerReply> api_user(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_get(api, "/user"))};
}

Result<records::ServerReply> api_lists(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_get(api, "/lists", {{"withTypes", "true"}}))};
}

Result<records::ServerReply> api_senders(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_get(api, "/senders"))};
}

Result<records::ServerReply> api_sender_add(DocCallContext& ctx, records::Email&& a) {
  std::string email(base::trim_unicode_space(a.email));
  // A true result here means a problem was found, hence the refusal inside the branch.
  if (store::check_email_syntax(email))
    return std::unexpected(cmd_error("« {email} » n'est pas une adresse e-mail valide.", {{"email", email}}));
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_post(api, "/senders", {{"email", email}, lng()}))};
}

Result<records::ServerReply> api_sender_remove(DocCallContext& ctx, records::Email&& a) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_delete(api, "/senders", {{"email", a.email}}))};
}

Result<records::ServerReply> api_domains(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_get(api, "/domains", {lng()}))};
}

Result<records::ServerReply> api_domains_reserved(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_get(api, "/domains/reserved"))};
}

Result<records::ServerReply> api_domain_add(DocCallContext& ctx, records::DomainArg&& a) {
  // The normalised name is what gets sent, not the text as typed.
  auto domain = TRY(check_domain_name(a.domain));
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_post(api, "/domains", {{"domain", domain}, lng()}))};
}

Result<records::ServerReply> api_domain_remove(DocCallContext& ctx, records::DomainArg&& a) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_delete(api, "/domains", {{"domain", a.domain}, lng()}))};
}

Result<records::ServerReply> api_domain_refresh(DocCallContext& ctx, records::DomainArg&& a) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_get(api, "/domains/refresh", {{"domain", a.domain}}))};
}

Result<records::ServerReply> api_domain_tracking(DocCallContext& ctx, records::DomainTrackingArgs&& a) {
  auto api = TRY(require_api_access(ctx));
  // The domain and the language travel as parameters, the settings as a separate argument.
  return records::ServerReply{TRY(account::api_put(api, "/domains/tracking", {{"domain", a.domain}, lng()}, a.settings))};
}

Result<records::ServerReply> api_scheduled(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(account::api_get(api, "/scheduled"))};
}

// One request per sending, one after the other; a refusal is reported and the others still go.
Result<records::ScheduledCancelReply> api_scheduled_cancel(DocCallContext& ctx, records::SendingIdsArgs&& a) {
  auto api = TRY(require_api_access(ctx));
  std::vector<std::int64_t> cancelled;
  std::vector<std::string> errors;
  for (std::int64_t id : a.sendingIds) {
    const std::string number = std::to_string(id);
    // Kept in a variable rather than passed through TRY, so that one refusal does not leave the
    // function and lose the ids already cancelled.
    auto r = account::api_delete(api, "/scheduled", {{"sendingid", number}});
    if (r) {
      cancelled.push_back(id);
      continue;
    }
    // With ids 11, 12 and 13, if 11 succeeds and the session expires on 12, the reply lists 11 as
    // cancelled with one message, and 13 is not requested. If 11 was refused instead, nothing is
    // cancelled yet: the error goes up, and the message about 11 is dropped.
    if (is_auth_retry(r.error())) {
      // Nothing done yet: doc_call renews the session and runs the whole call again.
      if (cancelled.empty()) return std::unexpected(std::move(r.error()));
      errors.push_back(
          cmd_error("Votre session a expiré : reconnectez-vous, puis relancez l'annulation pour le reste.").message);
      break;
    }
    // This relies on the wording of the client's error message; if that text changes, a 404 falls
    // into the general message below.
    if (r.error().message.find("HTTP 404") != std::string::npos)
      errors.push_back(cmd_error("Envoi {id} : déjà parti ou déjà annulé.", {{"id", number}}).message);
    else
      errors.push_back(cmd_error("Envoi {id} : {e}", {{"id", number}, {"e", r.error().message}}).message);
  }
  // The server's cancellations stand whatever becomes of the campaign's own record of them.
  std::optional<records::DocInfo> info;
  // Runs even when nothing was cancelled, to return fresh information. If it fails, info stays
  // empty and the cancelled ids are still reported.
  if (auto marked = mark_scheduled_cancelled(ctx, cancelled)) info = std::move(*marked);
  return records::ScheduledCancelReply{std::move(cancelled), std::move(errors), std::move(info)};
}

// The credit check of a sending as it will be made: one item per batch of its plan, and the plan
// added to the answer.
Result<records::ServerReply> api_check(DocCallContext& ctx, records::CheckArg&& a) {
  const auto start = non_blank_text(a.scheduledAt);
  const auto batches = TRY(batches_for_check(ctx));
  // A count below 2 is taken as 1 before the unsigned conversion, so the plan covers at least one
  // message.
  const std::uint64_t count = a.nbMails < 2 ? 1 : std::uint64_t(a.nbMails);
  auto plan = sending::plan_batches(batches, count, start, sending::utc_now());
  // The plan holds either a refusal text or the slots; the refusal must be ruled out before the
  // slots are read.
  if (auto* refused = std::get_if<std::string>(&plan)) return fail(*refused);
  const auto& slots = std::get<std::vector<sending::BatchSlot>>(plan);
  // Both arrays follow the slots in the same order, but a slot without a time omits the field in
  // the request and shows a null "at" in the plan.
  json items = json::array(), planned = json::array();
  for (const auto& slot : slots) {
    json item = {{"NbMails", slot.count}};
    if (slot.at) item["ScheduledDateTime"] = *slot.at;
    items.push_back(std::move(item));
    planned.push_back({{"at", slot.at ? json(*slot.at) : json(nullptr)}, {"count", slot.count}});
  }
  auto api = TRY(require_api_access(ctx));
  // A single batch is sent as a bare object, several as an array.
  json answer = TRY(account::api_post_json(api, "/send/check", items.size() == 1 ? items[0] : items));
  // An empty answer becomes an object so that the plan can still be attached to it.
  if (answer.is_null()) answer = json::object();
  // Any other answer than an object reaches the page as it is, without the plan.
  if (answer.is_object()) answer["Batches"] = std::move(planned);
  return records::ServerReply{std::move(answer)};
}

}  // namespace ruvarivedo::bodies
