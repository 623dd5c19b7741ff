// The sub-commands that read and change the signed-in account through the maker's API: the user,
// its lists, senders, sending domains and scheduled sendings. Most answer the API's JSON
// unchanged (the front end reads what it needs); the address and the domain name are checked
// before any request, and the cancellation of scheduled sendings reports each refusal in words.
#include "account/api_client.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/bodies/account_bodies.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"
#include "campaign/records/account_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/sending/batch_plan.hpp"
#include "campaign/store/email_address.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::commands {
namespace {

using account::Pairs;
using json = nlohmann::json;

// The language the API answers its own messages in.
std::pair<std::string, std::string> lng() {
  return {"lng", i18n::ui_language() == i18n::Language::English ? "en" : "fr"};
}

Result<json> api_user(DocCallContext& ctx) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_get(api, "/user");
}

Result<json> api_lists(DocCallContext& ctx) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_get(api, "/lists", {{"withTypes", "true"}});
}

Result<json> api_senders(DocCallContext& ctx) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_get(api, "/senders");
}

Result<json> api_sender_add(DocCallContext& ctx, records::Email&& a) {
  std::string email(base::trim_unicode_space(a.email));
  if (store::check_email_syntax(email))
    return std::unexpected(cmd_error("« {email} » n'est pas une adresse e-mail valide.", {{"email", email}}));
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_post(api, "/senders", {{"email", email}, lng()});
}

Result<json> api_sender_remove(DocCallContext& ctx, records::Email&& a) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_delete(api, "/senders", {{"email", a.email}});
}

Result<json> api_domains(DocCallContext& ctx) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_get(api, "/domains", {lng()});
}

Result<json> api_domains_reserved(DocCallContext& ctx) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_get(api, "/domains/reserved");
}

Result<json> api_domain_add(DocCallContext& ctx, records::DomainArg&& a) {
  auto domain = TRY(bodies::check_domain_name(a.domain));
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_post(api, "/domains", {{"domain", domain}, lng()});
}

Result<json> api_domain_remove(DocCallContext& ctx, records::DomainArg&& a) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_delete(api, "/domains", {{"domain", a.domain}, lng()});
}

Result<json> api_domain_refresh(DocCallContext& ctx, records::DomainArg&& a) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_get(api, "/domains/refresh", {{"domain", a.domain}});
}

Result<json> api_domain_tracking(DocCallContext& ctx, records::DomainTrackingArgs&& a) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_put(api, "/domains/tracking", {{"domain", a.domain}, lng()}, a.settings);
}

Result<json> api_scheduled(DocCallContext& ctx) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_get(api, "/scheduled");
}

// One request per sending, one after the other; a refusal is reported and the others still go.
Result<json> api_scheduled_cancel(DocCallContext& ctx, records::SendingIdsArgs&& a) {
  auto api = TRY(bodies::require_api_access(ctx));
  std::vector<std::int64_t> cancelled;
  json errors = json::array();
  for (std::int64_t id : a.sendingIds) {
    const std::string number = std::to_string(id);
    auto r = account::api_delete(api, "/scheduled", {{"sendingid", number}});
    if (r) {
      cancelled.push_back(id);
      continue;
    }
    if (is_auth_retry(r.error())) {
      // Nothing done yet: doc_call renews the session and runs the whole call again.
      if (cancelled.empty()) return std::unexpected(std::move(r.error()));
      errors.push_back(
          cmd_error("Votre session a expiré : reconnectez-vous, puis relancez l'annulation pour le reste.").message);
      break;
    }
    if (r.error().message.find("HTTP 404") != std::string::npos)
      errors.push_back(cmd_error("Envoi {id} : déjà parti ou déjà annulé.", {{"id", number}}).message);
    else
      errors.push_back(cmd_error("Envoi {id} : {e}", {{"id", number}, {"e", r.error().message}}).message);
  }
  // The server's cancellations stand whatever becomes of the campaign's own record of them.
  json info = nullptr;
  if (auto marked = bodies::mark_scheduled_cancelled(ctx, cancelled))
    if (auto written = to_json_value(*marked)) info = std::move(*written);
  return json{{"cancelled", cancelled}, {"errors", std::move(errors)}, {"info", std::move(info)}};
}

// The credit check of a sending as it will be made: one item per batch of its plan, and the plan
// added to the answer.
Result<json> api_check(DocCallContext& ctx, records::CheckArg&& a) {
  const auto start = bodies::non_blank_text(a.scheduledAt);
  const auto batches = TRY(bodies::batches_for_check(ctx));
  const std::uint64_t count = a.nbMails < 2 ? 1 : std::uint64_t(a.nbMails);
  auto plan = sending::plan_batches(batches, count, start, sending::utc_now());
  if (auto* refused = std::get_if<std::string>(&plan)) return fail(*refused);
  const auto& slots = std::get<std::vector<sending::BatchSlot>>(plan);
  json items = json::array(), planned = json::array();
  for (const auto& slot : slots) {
    json item = {{"NbMails", slot.count}};
    if (slot.at) item["ScheduledDateTime"] = *slot.at;
    items.push_back(std::move(item));
    planned.push_back({{"at", slot.at ? json(*slot.at) : json(nullptr)}, {"count", slot.count}});
  }
  auto api = TRY(bodies::require_api_access(ctx));
  json answer = TRY(account::api_post_json(api, "/send/check", items.size() == 1 ? items[0] : items));
  if (answer.is_null()) answer = json::object();
  // Any other answer than an object reaches the page as it is, without the plan.
  if (answer.is_object()) answer["Batches"] = std::move(planned);
  return answer;
}

}  // namespace

void add_account_blocks(Catalogue& c) {
  c.add<&api_user>("api_user");
  c.add<&api_lists>("api_lists");
  c.add<&api_senders>("api_senders");
  c.add<&api_sender_add>("api_sender_add");
  c.add<&api_sender_remove>("api_sender_remove");
  c.add<&api_domains>("api_domains");
  c.add<&api_domains_reserved>("api_domains_reserved");
  c.add<&api_domain_add>("api_domain_add");
  c.add<&api_domain_remove>("api_domain_remove");
  c.add<&api_domain_refresh>("api_domain_refresh");
  c.add<&api_domain_tracking>("api_domain_tracking");
  c.add<&api_scheduled>("api_scheduled");
  c.add<&api_scheduled_cancel>("api_scheduled_cancel");
  c.add<&api_check>("api_check");
}

}  // namespace ruvarivedo::commands
