/*
 * Turns the chosen result groups into one SQL condition on act rows, then uses it to count a
 * follow-up's recipients or to cut a working copy down to them. Counting only reads. The reduction
 * deletes the other recipients and the sending history in one transaction, then rebuilds the undo
 * triggers and view ids. Both build the condition first, so a refused choice of groups returns its
 * error before any row is touched.
 */
#include "campaign/results/followup.hpp"

#include "base/try.hpp"
#include "campaign/results/results_sql.hpp"
#include "campaign/results/results_queries.hpp"
#include "campaign/sending/batch_matching.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::results {
namespace {

using store::CampaignDoc;


// Groups that only hold recipients the follow-up always leaves out.
bool selects_nobody(std::string_view segment) {
  // These names must agree with the exclusions that end the predicate: "bounced" wants act.hard or
  // act.soft above 0, while the exclusions want both at 0.
  return segment == "unsubscribed" || segment == "complained" || segment == "bounced";
}


}  // namespace

Result<std::string> followup_predicate(const records::FollowUp& f) {
  if (f.segments.empty()) return std::unexpected(cmd_error("Choisissez au moins un groupe de destinataires à relancer."));
  std::string joined;
  for (const auto& s : f.segments) {
    auto cond = segment_sql(s);
    if (!cond) return std::unexpected(cmd_error("Groupe inconnu : {s}", {{"s", s}}));
    if (selects_nobody(s))
      return std::unexpected(cmd_error(
          "Le groupe « {s} » ne peut retenir personne : les désinscrits, les plaintes et les adresses en erreur ne sont "
          "jamais relancés.",
          {{"s", s}}));
    joined += (joined.empty() ? "" : " OR ") + *cond;
  }
  // The parentheses keep the exclusions on all groups, as AND binds tighter than OR: in "a OR b
  // AND act.unsub = 0", group a would escape them.
  return "(" + joined + ") AND act.unsub = 0 AND act.complaint = 0 AND act.hard = 0 AND act.soft = 0";
}

Result<std::int64_t> count_followup_targets(CampaignDoc& doc, const records::FollowUp& f) {
  auto cond = TRY(followup_predicate(f));
  // act is built from the sending history, so the join drops tokens whose recipient row has since
  // been deleted.
  auto st = TRY(db(doc.conn.prepare(act_sql() + " SELECT COUNT(*) FROM act JOIN recipients r ON r.token = act.token WHERE " + cond)));
  bind_sending(st, f.sending);
  std::int64_t n = 0;
  if (TRY(db(st.step()))) n = st.int64(0);
  return n;
}

Result<std::int64_t> count_recipients(CampaignDoc& doc) {
  auto n = TRY(db(doc.conn.query_int64("SELECT COUNT(*) FROM recipients")));
  return n.value_or(0);
}

Result<std::int64_t> prepare_followup_copy(CampaignDoc& doc, const records::FollowUp& f) {
  auto cond = TRY(followup_predicate(f));
  std::int64_t count = 0;
  // The follow-up's rows are some of those its pattern was confirmed for here: it stays confirmed
  // for them. A pattern held before stays held.
  const auto pattern = TRY(store::get_personal_attachment(doc.conn));
  const bool confirmed = pattern && TRY(store::personal_attachment_confirmed(doc, *pattern));
  // It keeps the parent's name on the service: the parent's sendings there are known, not its own.
  const auto parent_sendings = TRY(sending::known_service_ids(doc));
  {
    auto tx = TRY(db(store::sqlite::Transaction::begin(doc.conn)));
    // The tokens to keep are stored first because act is computed from events, sending_recipients
    // and sendings, which are emptied below.
    TRY(db(doc.conn.exec("CREATE TEMP TABLE keep_tokens (token TEXT PRIMARY KEY)")));
    {
      auto st = TRY(db(doc.conn.prepare(act_sql() + " INSERT INTO keep_tokens SELECT act.token FROM act WHERE " + cond)));
      bind_sending(st, f.sending);
      TRY(db(st.run()));
    }
    // If the condition matched nobody, keep_tokens is empty, every recipient is deleted and the
    // count returned is 0.
    TRY(db(doc.conn.exec("DELETE FROM recipients WHERE token NOT IN (SELECT token FROM keep_tokens)")));
    TRY(db(doc.conn.exec(
        "DROP TABLE keep_tokens; DELETE FROM events; DELETE FROM sending_recipients; DELETE FROM sendings; DELETE FROM "
        "settings WHERE key IN ('stats', 'listSource'); UPDATE recipients SET block_seen_at = NULL, sent_marked_at = "
        "NULL, sent_reset = NULL; UPDATE message SET editor_ref = NULL;")));
    if (!f.keepMessage)
      TRY(db(doc.conn.exec(
          "UPDATE message SET subject = NULL, html = NULL, text = NULL, editor_mode = NULL, editor_source = NULL; "
          "DELETE FROM attachments; DELETE FROM settings WHERE key = 'ical';")));
    TRY(db(store::set_file_uuid(doc.conn, store::new_token())));
    if (confirmed) TRY(store::set_personal_attachment(doc, *pattern));
    TRY(sending::keep_parent_service_ids(doc, parent_sendings));
    count = TRY(count_recipients(doc));
    TRY(db(tx.commit()));
  }
  // Runs after the commit, so an error here is returned with the reduction already in place.
  TRY(store::rebuild_undo_triggers(doc));
  TRY(store::refresh_view_ids(doc));
  return count;
}

}  // namespace ruvarivedo::results
