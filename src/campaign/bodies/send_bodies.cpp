#include "campaign/bodies/send_bodies.hpp"

#include <algorithm>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/bodies/lists_bodies.hpp"
#include "campaign/bodies/send_progress.hpp"
#include "campaign/sending/account_answers.hpp"
#include "campaign/sending/batch_plan.hpp"
#include "campaign/sending/lists_before_send.hpp"
#include "campaign/sending/send_state.hpp"
#include "campaign/sending/sending_records.hpp"
#include "campaign/sending/tracking_account.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {
namespace {

using store::CampaignDoc;
using json = nlohmann::json;
using namespace ruvarivedo::sending;

Result<InfoSendReply> info_and_send_state(CampaignDoc& doc) {
  InfoSendReply r;
  r.info = TRY(refreshed_info(doc));
  r.send = TRY(build_send_state(doc));
  return r;
}

// A scheduled batch whose first request went unanswered (the process stopped, or the answer was
// lost) may be held by the server all the same, under an id the campaign never learnt. The
// server's list of scheduled sendings names it by campaign name and departure time: the id is
// taken from there, so that the batch can be cancelled from the history. Best effort: the list
// not read leaves the rows as they are.
void adopt_scheduled_ids(DocCallContext& ctx) {
  struct Orphan {
    std::int64_t id;
    std::string name, at;
  };
  std::vector<Orphan> orphans;
  std::vector<std::string> known;
  {
    auto guard = lock_usable(ctx.doc);
    if (!guard || !guard->doc() || sending_runs(*guard->doc())) return;
    auto& conn = guard->doc()->conn;
    auto st = conn.prepare(
        "SELECT id, campaign_name, scheduled_for FROM sendings WHERE kind = 'real' AND api_sending_id IS NULL AND "
        "scheduled_for IS NOT NULL AND status IN ('pending', 'error') AND EXISTS (SELECT 1 FROM recipients WHERE "
        "sent_marked_at IS NOT NULL)");
    if (!st) return;
    for (auto row = st->step(); row && *row; row = st->step()) orphans.push_back({st->int64(0), st->text(1), st->text(2)});
    if (orphans.empty()) return;
    auto ids = conn.prepare("SELECT api_sending_id FROM sendings WHERE api_sending_id IS NOT NULL");
    if (!ids) return;
    for (auto row = ids->step(); row && *row; row = ids->step()) known.push_back(ids->text(0));
  }
  if (!ctx.api) return;
  auto listed = account::api_get(*ctx.api, "/scheduled");
  if (!listed || !listed->is_array()) return;
  auto guard = lock_usable(ctx.doc);
  if (!guard || !guard->doc()) return;
  for (const auto& o : orphans) {
    for (const auto& e : *listed) {
      if (!e.is_object() || e.value("Campaign", json()) != json(o.name) || e.value("ScheduledDateTime", json()) != json(o.at))
        continue;
      auto sid = e.find("SendingId");
      if (sid == e.end() || !sid->is_number_integer()) continue;
      const std::string id = std::to_string(sid->get<std::int64_t>());
      if (std::find(known.begin(), known.end(), id) != known.end()) continue;
      known.push_back(id);
      (void)guard->doc()->conn.run(
          "UPDATE sendings SET api_sending_id = ?2, status = CASE WHEN status = 'error' THEN 'scheduled' ELSE status "
          "END WHERE id = ?1",
          o.id, id);
      break;
    }
  }
}

}  // namespace

Result<SendState> send_state(DocCallContext& ctx) {
  return with_open_doc(ctx, [](CampaignDoc& doc) -> Result<SendState> {
    // Batches a stopped process left pending are closed the first time the page looks at them.
    if (!sending_runs(doc)) TRY(settle_interrupted_sendings(doc));
    return build_send_state(doc);
  });
}

Result<InfoSendReply> filters_set(DocCallContext& ctx, FiltersArg&& a) {
  return with_open_doc(ctx, [&](CampaignDoc& doc) -> Result<InfoSendReply> {
    TRY(store::set_setting(doc, "filters", nlohmann::json(a.filters)));
    return info_and_send_state(doc);
  });
}

Result<InfoSendReply> test_addresses_set(DocCallContext& ctx, records::EmailsArg&& a) {
  return with_open_doc(ctx, [&](CampaignDoc& doc) -> Result<InfoSendReply> {
    TRY(replace_test_addresses(doc, a.emails));
    return info_and_send_state(doc);
  });
}

Result<InfoSendReply> tracking_set(DocCallContext& ctx, records::Tracking&& a) {
  return with_open_doc(ctx, [&](CampaignDoc& doc) -> Result<InfoSendReply> {
    if (TRY(has_real_sending(doc)))
      if (auto stored = TRY(read_tracking_setting(doc)); stored && !ascii_iequal(stored->accountId, a.accountId))
        return std::unexpected(
            cmd_error("Cette campagne a déjà été envoyée : elle doit être poursuivie sur le même compte de tracking."));
    TRY(store::set_setting(doc, "tracking", nlohmann::json(a)));
    return info_and_send_state(doc);
  });
}

Result<InfoSendReply> consent_declare(DocCallContext& ctx, ConsentDeclareArgs&& a) {
  return with_open_doc(ctx, [&](CampaignDoc& doc) -> Result<InfoSendReply> {
    TRY(store::declare_consent(doc, store::Declaration{"", a.by, 1, "all", 0, a.declared}, a.declared));
    return info_and_send_state(doc);
  });
}

Result<InfoSendReply> scheduled_cancel(DocCallContext& ctx, SendingIdArg&& a) {
  const std::string& id = a.sendingId;
  auto api = TRY(require_api_access(ctx));
  TRY(account::api_delete(api, "/scheduled", {{"sendingid", id}}));
  return with_open_doc(ctx, [&](CampaignDoc& doc) -> Result<InfoSendReply> {
    TRY(store::db(doc.conn.run("UPDATE sendings SET status = ?2 WHERE api_sending_id = ?1", id, "cancelled")));
    return info_and_send_state(doc);
  });
}

Result<BatchesPlanReply> batches_plan(DocCallContext&, records::BatchesPlanArgs&& a) {
  BatchesPlanReply reply;
  reply.minInterval = min_batch_interval(a.batches.size);
  auto planned = plan_batches(a.batches, a.total == 0 ? 1 : a.total, non_blank_text(a.scheduledAt), utc_now());
  if (auto* message = std::get_if<std::string>(&planned)) reply.error = *message;
  else reply.slots = std::get<std::vector<BatchSlot>>(std::move(planned));
  return reply;
}

Result<SendReply> send_with_control(DocCallContext& ctx, SendArg&& a, const SendControl& control,
                                    const std::function<void(bool)>& begin, const std::function<void()>& end) {
  const bool real = a.mode == "real";
  const bool test = a.mode == "test";
  TRY(resolve_tracking_account(ctx.doc, ctx.api, a.trackingAccount, real));
  if (real && a.account) {
    // The lists followed are the signed-in account's, whatever account a stale page names.
    TRY(session_lists_db(ctx, *a.account));
    TRY(refresh_lists_before_send(ctx.doc, ctx.work_dir, ctx.api, *ctx.lists_account));
  }
  if (real) adopt_scheduled_ids(ctx);
  {
    auto guard = TRY(lock_usable(ctx.doc));
    CampaignDoc* doc = guard.doc();
    if (!doc) return std::unexpected(no_campaign_error());
    if (sending_runs(*doc)) return std::unexpected(sending_running_error());
    TRY(settle_interrupted_sendings(*doc));
    doc->sending = true;
  }
  begin(test);
  auto summary = sending::run_send_loop(ctx.doc, ctx.api, test, a.scheduledAt, control);
  end();
  auto guard = lock_usable(ctx.doc);
  Result<SendReply> reply = std::unexpected(summary ? no_campaign_error() : summary.error());
  if (guard) {
    if (CampaignDoc* doc = guard->doc()) {
      doc->sending = false;
      if (summary) {
        auto both = info_and_send_state(*doc);
        if (both) reply = SendReply{std::move(both->info), std::move(both->send), std::move(*summary)};
        else reply = std::unexpected(both.error());
      }
    }
  } else if (summary) {
    reply = std::unexpected(guard.error());
  }
  return reply;
}

// The sending with the process-wide progress record and cancel flag (send_progress.hpp).
Result<sending::SendReply> send_campaign(DocCallContext& ctx, sending::SendArg&& a) {
  auto& slot = send_progress_slot();
  sending::SendControl control{
      [&slot](const std::function<void(records::SendProgress&)>& change) {
        std::lock_guard lock(slot.mutex);
        if (slot.progress) change(*slot.progress);
      },
      [] { return send_cancel_flag().load(); }};
  auto begin = [&slot](bool test) {
    send_cancel_flag().store(false);
    std::lock_guard lock(slot.mutex);
    slot.progress = records::SendProgress{test, false, "prepare", 0, 0, 0, 0, 0};
  };
  auto end = [&slot] {
    std::lock_guard lock(slot.mutex);
    slot.progress.reset();
  };
  return send_with_control(ctx, std::move(a), control, begin, end);
}

}  // namespace ruvarivedo::bodies
