#include "campaign/bodies/send_bodies.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/bodies/lists_bodies.hpp"
#include "campaign/bodies/send_progress.hpp"
#include "campaign/sending/account_answers.hpp"
#include "campaign/sending/batch_matching.hpp"
#include "campaign/sending/batch_plan.hpp"
#include "campaign/sending/file_to_itself.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/lists_before_send.hpp"
#include "campaign/sending/send_state.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/sending/tracking_account.hpp"
#include "campaign/sending/unrecorded_results.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/cloud/transfers.hpp"
#include "options/options.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {
namespace {

using store::CampaignDoc;
namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace ruvarivedo::sending;

// The send state read beside the save after a sending (SendControl::beside_final_save), with
// what the document was then: it answers for the document only while nothing has written to it
// since, neither its own connection nor another.
struct SendStateRead {
  std::optional<Result<SendState>> send;
  std::int64_t changes = 0;
  std::optional<std::int64_t> data_version;
  std::string work;

  void read(CampaignDoc& doc) {
    // The undo bookkeeping the save would settle after its copy (temporary tables, none of the
    // file's) is settled first, so that the count of changes read here is the one the save leaves.
    if (auto settled = store::close_undo_step(doc); !settled) return;
    send = build_send_state(doc);
    // The rows' state counts the reply's information reads next, counted while the copy is written:
    // the document's own cache keeps them, and counts again whatever changes before they are read.
    (void)store::doc_state_counts(doc);
    changes = doc.conn.total_changes();
    data_version = data_version_of(doc);
    work = store::work_db_path_text(doc);
  }
  std::optional<Result<SendState>> take_if_current(CampaignDoc& doc) {
    if (!send || doc.conn.total_changes() != changes || !data_version || data_version_of(doc) != data_version ||
        store::work_db_path_text(doc) != work)
      return std::nullopt;
    return std::exchange(send, std::nullopt);
  }
  static std::optional<std::int64_t> data_version_of(CampaignDoc& doc) {
    auto v = doc.conn.query_int64("PRAGMA data_version");
    if (!v || !*v) return std::nullopt;
    return **v;
  }
};

Result<InfoSendReply> info_and_send_state(CampaignDoc& doc, SendStateRead* read_before = nullptr) {
  // Taken before the information, whose own bookkeeping may write to the document.
  auto kept = read_before ? read_before->take_if_current(doc) : std::nullopt;
  auto info = TRY(refreshed_info(doc));
  auto send = TRY(kept ? std::move(*kept) : build_send_state(doc));
  return InfoSendReply{.info = std::move(info), .send = std::move(send)};
}

// Batches whose request went unanswered take the id the service holds them under (see
// batch_matching.hpp). The service is asked without the document lock; the answers are written
// only to the campaign they were asked for, while no sending of it runs. Best effort: a list
// that cannot be read leaves the rows as they are.
void match_unanswered_batches(DocCallContext& ctx, bool closed_too) {
  if (!ctx.api) return;
  UnansweredBatches found;
  std::string work;
  {
    auto guard = lock_usable(ctx.doc);
    if (!guard || !guard->doc() || sending_runs(*guard->doc())) return;
    auto listed = unanswered_batches(*guard->doc(), closed_too);
    if (!listed || listed->batches.empty()) return;
    found = std::move(*listed);
    work = store::work_db_path_text(*guard->doc());
  }
  ServiceAnswers answers;
  auto scheduled = account::api_get(*ctx.api, "/scheduled");
  // Without the list of what is still waiting, a history entry could be a batch not yet gone.
  if (!scheduled || !scheduled->is_array()) return;
  answers.scheduled = std::move(*scheduled);
  for (const auto& b : found.batches) {
    if (b.at) continue;
    json names;
    if (auto history = account::api_get(*ctx.api, "/history", history_window(b))) {
      auto ids = history_candidates(found, *history, answers.scheduled);
      if (!ids.empty())
        if (auto stats = account::api_get(*ctx.api, "/statistics", statistics_query(ids)))
          names = std::move(*stats);
    }
    answers.statistics.push_back(std::move(names));
  }
  auto guard = lock_usable(ctx.doc);
  if (!guard || !guard->doc() || sending_runs(*guard->doc()) || store::work_db_path_text(*guard->doc()) != work) return;
  (void)adopt_service_ids(*guard->doc(), found, answers);
}

// Whether the working copy `copy` holds one of `found`: by its service id, or as the batch its
// stopped process left without an answer (the same name, in the minutes of its request).
bool copy_holds_one_of(store::sqlite::Connection& copy, const std::vector<ElsewhereSending>& found) {
  auto st = copy.prepare(
      "SELECT id, campaign_name, scheduled_for, requested_at, api_sending_id FROM sendings WHERE kind = 'real'");
  if (!st) return false;
  for (auto row = st->step(); row && *row; row = st->step()) {
    const UnansweredBatch batch{st->int64(0), st->text(1), st->opt_text(2), st->text(3)};
    const auto id = st->opt_text(4);
    for (const auto& s : found)
      if (id ? *id == s.id : may_be_batch(batch, s)) return true;
  }
  return false;
}

// This computer's recovery copy of the open campaign (its file or Cloud place and its identity)
// that holds one of `found`: it knows whom that sending reached. Only asks: the working folder is
// left as it is.
std::optional<std::string> recovery_copy_of(const fs::path& work_dir, CampaignDoc& doc,
                                            const std::vector<ElsewhereSending>& found) {
  const auto identity = store::file_uuid(doc.conn).value_or(std::nullopt);
  if (!identity || identity->empty()) return std::nullopt;
  for (const auto& o : store::listed_work_orphans(work_dir)) {
    if (o.state == "damaged") continue;
    std::error_code ec;
    const bool same_file = doc.path && o.source_path && fs::equivalent(*doc.path, *o.source_path, ec);
    const bool same_cloud = doc.cloud && o.cloud && doc.cloud->account == o.cloud->account &&
                            doc.cloud->folder == o.cloud->folder && doc.cloud->name == o.cloud->name;
    if (!same_file && !same_cloud) continue;
    auto copy = store::sqlite::Connection::open_read_only(work_dir / (o.id + ".db"));
    if (!copy || store::file_uuid(*copy).value_or(std::nullopt) != identity) continue;
    if (copy_holds_one_of(*copy, found)) return o.id;
  }
  return std::nullopt;
}

// Before a real sending, the service is asked what it already holds of this campaign (see
// batch_matching.hpp): a sending under its name that the file does not hold was made elsewhere,
// to recipients the service does not name. The sending stops before posting and marks nobody;
// the user answers the question (send_elsewhere_answer). When the service cannot be asked, or
// answers in a shape it never does, the sending is refused. The service is asked without the
// document lock; the answers are written only to the campaign they were asked for.
Result<void> look_for_sendings_elsewhere(DocCallContext& ctx) {
  if (!ctx.api) return {};
  CampaignNames names;
  std::string work;
  {
    auto guard = TRY(lock_usable(ctx.doc));
    CampaignDoc* doc = guard.doc();
    if (!doc || sending_runs(*doc)) return {};
    // A sending refused for another instance's sake is refused as before, asking nothing.
    if (!check_file_to_itself(*doc)) return {};
    names = TRY(campaign_names(*doc));
    work = store::work_db_path_text(*doc);
  }
  auto cannot_ask = [](const CmdError& e) -> Result<void> {
    if (is_auth_retry(e)) return std::unexpected(e);
    return std::unexpected(cmd_error(
        "Envoi refusé : le service n'a pas pu dire ce qu'il a déjà reçu de cette campagne ({e}). Rien n'est parti ; "
        "réessayez quand il répond, pour que personne ne reçoive le message deux fois.",
        {{"e", e.message}}));
  };
  auto asked = ask_about_sendings(*ctx.api);
  if (!asked) return cannot_ask(asked.error());
  const ElsewhereAnswers answers = std::move(*asked);
  auto guard = TRY(lock_usable(ctx.doc));
  CampaignDoc* doc = guard.doc();
  if (!doc) return std::unexpected(no_campaign_error());
  if (sending_runs(*doc)) return std::unexpected(sending_running_error());
  if (store::work_db_path_text(*doc) != work)
    return cannot_ask(CmdError{i18n::translate_owned("la campagne a changé pendant la question")});
  auto found =
      sendings_elsewhere(names, TRY(service_ids_known(*doc)), TRY(unanswered_batches(*doc, true)).batches, answers);
  if (!found) return cannot_ask(found.error());
  if (found->empty()) {
    doc->elsewhere.reset();
    doc->looked_elsewhere = true;
    return {};
  }
  ElsewhereQuestion question{*found, 0, 0, recovery_copy_of(ctx.work_dir, *doc, *found)};
  for (const auto& s : *found) question.count += s.count;
  TRY(select_send_recipients_to(*doc, TRY(get_filters(*doc)), [&](const SendRecipient&) -> Result<void> {
    ++question.selected;
    return {};
  }));
  doc->elsewhere = std::move(question);
  return std::unexpected(elsewhere_question_text(*found));
}

// A sending holds its campaign from the start of its command: the steps before its first post ask
// the service for seconds, and a close, a switch or a second sending meanwhile would drop or
// double the sending the user confirmed. The progress record shows from the start too, so that
// the window sees a sending and a cancel asked meanwhile is obeyed.
class SendingHold {
 public:
  SendingHold(const DocState& state, std::string work, const std::function<void()>& end)
      : state_(state), work_(std::move(work)), end_(end) {}
  SendingHold(const SendingHold&) = delete;
  SendingHold& operator=(const SendingHold&) = delete;
  ~SendingHold() {
    end_progress();
    auto guard = lock_usable(state_);
    if (guard && guard->doc() && store::work_db_path_text(*guard->doc()) == work_)
      guard->doc()->sending_held = false;
  }
  void end_progress() {
    if (std::exchange(ended_, true)) return;
    end_();
  }

 private:
  const DocState& state_;
  std::string work_;
  const std::function<void()>& end_;
  bool ended_ = false;
};

// The held campaign's working copy, or the refusal of a sending: no campaign, or one already held.
Result<std::string> hold_for_sending(const DocState& state) {
  auto guard = TRY(lock_usable(state));
  CampaignDoc* doc = guard.doc();
  if (!doc) return std::unexpected(no_campaign_error());
  if (sending_holds(*doc)) return std::unexpected(sending_running_error());
  doc->sending_held = true;
  return store::work_db_path_text(*doc);
}

}  // namespace

Result<SendState> send_state(DocCallContext& ctx) {
  // After a recovery, the batches a stopped process left pending are first looked for on the service.
  match_unanswered_batches(ctx, false);
  // Then the requests it posted without recording their answers get their results from the service.
  if (ctx.api) recover_unrecorded_results(ctx.doc, *ctx.api);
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
  const std::string id = std::to_string(a.sendingId);
  auto api = TRY(require_api_access(ctx));
  TRY(account::api_delete(api, "/scheduled", {{"sendingid", id}}));
  return with_open_doc(ctx, [&](CampaignDoc& doc) -> Result<InfoSendReply> {
    TRY(store::db(doc.conn.run("UPDATE sendings SET status = ?2 WHERE api_sending_id = ?1", id, "cancelled")));
    return info_and_send_state(doc);
  });
}

Result<InfoSendReply> send_elsewhere_answer(DocCallContext& ctx, ElsewhereAnswerArg&& a) {
  return with_open_doc(ctx, [&](CampaignDoc& doc) -> Result<InfoSendReply> {
    if (sending_runs(doc)) return std::unexpected(sending_running_error());
    if (!doc.elsewhere)
      return std::unexpected(cmd_error("Aucun envoi trouvé sur le service n'attend de réponse pour cette campagne."));
    // The history says what was found and what the user chose; nobody is marked by it.
    const std::string note = a.choice == ElsewhereChoice::send
                                 ? "Trouvé sur le service, destinataires inconnus : envoyé quand même"
                                 : "Trouvé sur le service, destinataires inconnus : marqués à la main";
    TRY(record_sendings_elsewhere(doc, doc.elsewhere->sendings, note));
    doc.elsewhere.reset();
    doc.looked_elsewhere = true;
    // Saved like the sending it stands for would be.
    if (options::current_options().autoSaveOnSend) {
      if (doc.path) TRY(store::save_document_to(doc, std::nullopt));
      else if (ctx.api) cloud::log_cloud_autosave(*ctx.api, doc);
    }
    return info_and_send_state(doc);
  });
}

Result<BatchesPlanReply> batches_plan(DocCallContext&, records::BatchesPlanArgs&& a) {
  auto planned = plan_batches(a.batches, a.total == 0 ? 1 : a.total, non_blank_text(a.scheduledAt), utc_now());
  auto* message = std::get_if<std::string>(&planned);
  return BatchesPlanReply{.slots = message ? std::vector<BatchSlot>{} : std::get<std::vector<BatchSlot>>(std::move(planned)),
                          .error = message ? std::optional(*message) : std::nullopt,
                          .minInterval = min_batch_interval(a.batches.size)};
}

Result<SendReply> send_with_control(DocCallContext& ctx, SendArg&& a, const SendControl& control,
                                    const std::function<void(bool)>& begin, const std::function<void()>& end) {
  const bool real = a.mode == SendMode::real;
  const bool test = a.mode == SendMode::test;
  SendingHold hold(ctx.doc, TRY(hold_for_sending(ctx.doc)), end);
  begin(test);
  TRY(resolve_tracking_account(ctx.doc, ctx.api, a.trackingAccount, real));
  if (real && a.account) {
    // The lists followed are the signed-in account's, whatever account a stale page names.
    TRY(session_lists_db(ctx, *a.account));
    TRY(refresh_lists_before_send(ctx.doc, ctx.work_dir, ctx.api, *ctx.lists_account));
  }
  if (real) {
    match_unanswered_batches(ctx, true);
    if (ctx.api) recover_unrecorded_results(ctx.doc, *ctx.api);
    TRY(look_for_sendings_elsewhere(ctx));
  }
  {
    auto guard = TRY(lock_usable(ctx.doc));
    CampaignDoc* doc = guard.doc();
    if (!doc) return std::unexpected(no_campaign_error());
    if (sending_runs(*doc)) return std::unexpected(sending_running_error());
    TRY(settle_interrupted_sendings(*doc));
    doc->sending = true;
  }
  // The reply's send state is read while the save after the sending writes the file.
  SendStateRead read_beside;
  SendControl with_reads = control;
  with_reads.beside_final_save = [&read_beside](CampaignDoc& doc) { read_beside.read(doc); };
  auto summary = sending::run_send_loop(ctx.doc, ctx.api, test, a.scheduledAt, with_reads);
  hold.end_progress();
  auto guard = lock_usable(ctx.doc);
  Result<SendReply> reply = std::unexpected(summary ? no_campaign_error() : summary.error());
  if (guard) {
    if (CampaignDoc* doc = guard->doc()) {
      doc->sending = false;
      if (summary) {
        auto both = info_and_send_state(*doc, &read_beside);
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
