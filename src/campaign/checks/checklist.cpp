// The checklist's one read of the campaign, the building of its points, and their step-bar form.
#include "campaign/checks/checklist.hpp"

#include <set>

#include "base/try.hpp"
#include "campaign/checks/checklist_wording.hpp"
#include "campaign/lists/domains.hpp"
#include "campaign/lists/list_source.hpp"
#include "campaign/message/attachments.hpp"
#include "campaign/message/message_options.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/message/merge_functions.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/email_address.hpp"

namespace ruvarivedo::checks {

using json = nlohmann::json;

// Takes the sent test with the highest id and looks no further back: if that one has no digest,
// the answer is none even when an older test has one.
std::optional<LastTest> last_test_snapshot(store::sqlite::Connection& conn) {
  auto st = conn.prepare(
      "SELECT json_extract(snapshot, '$.htmlSha256'), COALESCE(json_extract(snapshot, '$.subject'), '') FROM sendings "
      "WHERE kind = 'test' AND status = 'sent' ORDER BY id DESC LIMIT 1");
  if (!st) return std::nullopt;
  auto row = st->step();
  // A failed step, no sent test and a snapshot without htmlSha256 all end here. A missing subject
  // does not, since the query turns it into an empty string.
  if (!row || !*row || st->is_null(0)) return std::nullopt;
  return LastTest{st->text(0), st->text(1)};
}

// Gathers all that the points need, so that building them later reads nothing more from the
// campaign. The first failing read ends the whole collection.
Result<ChecklistInput> collect_checklist_input(store::CampaignDoc& doc) {
  ChecklistInput in;
  in.filters = TRY(sending::get_filters(doc));
  // The personal files are judged over the recipients the sending would address, so the rows are
  // kept only when a one-file-per-recipient pattern is set.
  auto pattern = TRY(store::get_personal_attachment(doc.conn));
  // The personal files are looked for on disk at every check: their rows are never taken from before.
  const auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  auto& kept = doc.checklist_passes;
  // The kept counts serve only if nothing can have moved them. total_changes follows the writes of
  // this connection and data_version the commits of the others, so both are compared; the filters
  // must be equal too, since they decide who is selected.
  const bool reuse = !pattern && kept && kept->changes == doc.conn.total_changes() &&
                     kept->data_version == version.value_or(0) && kept->filters == in.filters;
  sending::SendSelectionResult selection;
  // Only the counts come back on reuse and selection.recipients stays empty. That suffices because
  // reuse requires that no pattern is set, and only the pattern branch below reads the recipients.
  if (reuse) selection.counts = kept->selection;
  else selection = TRY(sending::select_send_recipients(doc, in.filters, pattern.has_value()));
  in.selection = selection.counts;
  in.last_test = last_test_snapshot(doc.conn);
  in.message = TRY(store::read_message(doc));
  // The document's states are computed again only when a row or a sending changed since.
  in.counts = TRY(store::doc_state_counts(doc));
  in.batches = TRY(sending::read_batches_setting(doc));
  in.unknown_fields = TRY(sending::message_merge_fields(doc));
  // The space keeps the end of the subject from running into the start of the HTML and forming a
  // tag that neither holds.
  std::string text = in.message.subject.value_or("") + " " + in.message.html.value_or("");
  in.function_problems = TRY(store::check_functions(doc.conn, text));
  in.tracking = TRY(sending::read_tracking_setting(doc));
  in.already_sent = TRY(sending::has_real_sending(doc));
  in.consent_declared = sending::consent_declared_all(TRY(sending::read_consent_setting(doc)));
  auto attachments = TRY(message::list_attachments(doc.conn));
  for (auto& a : attachments) in.attachment_names.push_back(std::move(a.fileName));
  in.attachment_size = TRY(message::attachments_encoded_size(doc.conn));
  in.attachment_problems = TRY(message::check_stored_attachments(doc.conn));
  if (pattern) {
    std::vector<store::AddressedRecipient> addressed;
    addressed.reserve(selection.recipients.size());
    // Empties the selected recipients, so nothing after this loop may read them; their counts were
    // already copied to in.selection.
    for (auto& r : selection.recipients) addressed.push_back({std::move(r.email), std::move(r.values)});
    in.personal = TRY(store::check_personal_attachments(doc, *pattern, addressed));
  }
  in.options = TRY(message::read_message_options(doc.conn));
  if (auto source = TRY(lists::read_list_source(doc.conn)))
    in.list_source = ListSourceState{source->label, source->lastSync.value_or(source->linkedAt)};
  // Leaves before the typo count, which would go through the selection again.
  if (reuse) {
    in.typos = kept->typos;
    return in;
  }
  in.typos = static_cast<std::int64_t>(TRY(count_sending_typos(doc, in.filters)));
  // Nothing is kept inside a transaction: a rollback would restore the rows without lowering
  // total_changes, and the counts would still look current. The data version kept is the one read
  // before the selection, so a commit made elsewhere meanwhile forces a new count at the next
  // call.
  if (!pattern && !doc.conn.in_transaction())
    kept = store::CampaignDoc::ChecklistPasses{doc.conn.total_changes(), version.value_or(0), in.filters, in.selection, in.typos};
  return in;
}

// Works in two passes: first the domains of the whole list that have a suggested correction, then
// the recipients the filters select at those domains. With three addresses at such a domain, one
// of them left out by the filters, the answer is 2.
Result<std::uint64_t> count_sending_typos(store::CampaignDoc& doc, const sending::Filters& filters) {
  std::set<std::string, std::less<>> mistyped;
  for (auto& s : TRY(lists::count_recipients_by_domain(doc)))
    if (s.suggestion) mistyped.insert(std::move(s.domain));
  // With no suspect domain, the second pass over the recipients is spared.
  if (mistyped.empty()) return 0;
  // Only the rows the sending takes: an invalid address or a duplicate does not leave.
  std::uint64_t n = 0;
  TRY(sending::select_send_recipients_to(doc, filters, [&](const sending::SendRecipient& r) -> Result<void> {
    if (mistyped.contains(store::email_domain(r.email))) ++n;
    return {};
  }));
  return n;
}

std::optional<std::string> sender_domain_auth(const ChecklistInput& input, const json* domains) {
  const std::string from = wording::trimmed(input.message.from_email.value_or(""));
  if (!wording::valid_address(from)) return std::nullopt;
  std::string domain = wording::domain_of(from);
  // Without a domains answer the lookup is skipped and the domain is returned. Either flag, SPF or
  // DKIM, is enough to return none.
  if (domains)
    if (const json* found = message::find_account_domain(*domains, domain))
      if (message::json_flag_set(*found, "SPF_valid") || message::json_flag_set(*found, "DKIM_valid")) return std::nullopt;
  return domain;
}

HtmlFacts read_html_facts(std::string_view html) {
  return HtmlFacts{message::html_to_text(html), message::extract_images(html), message::extract_links(html)};
}

std::vector<CheckPoint> build_checklist(const ChecklistInput& input, const ChecklistChecks& checks,
                                        const std::optional<std::string>& scheduled_at) {
  const HtmlFacts html = read_html_facts(input.message.html ? std::string_view(*input.message.html) : std::string_view());
  std::vector<CheckPoint> out;
  append_recipient_points(input, checks, out);
  append_sender_points(input, checks, out);
  append_content_points(input, html, out);
  append_message_points(input, checks, html, out);
  append_send_points(input, checks, scheduled_at, out);
  // The append functions set groups and labels to their French source text, so they are translated
  // here once. Code that compares a group after this loop must use the translated name, as
  // checklist_steps does.
  for (auto& p : out) {
    p.group = i18n::translate_owned(p.group);
    p.label = i18n::translate_owned(p.label);
  }
  return out;
}

std::vector<StepPoint> checklist_steps(const ChecklistInput& input) {
  // With each check left in its "not run" state, the points that depend on the server come out
  // "unknown" and the status test below drops them.
  const ChecklistChecks offline;
  const std::string recipients = i18n::translate_owned("Destinataires");
  const std::string send = i18n::translate_owned("Envoi");
  std::vector<StepPoint> out;
  for (auto& p : build_checklist(input, offline, std::nullopt)) {
    if (p.status != "error" && p.status != "warn") continue;
    // Groups other than these two belong to the message step, so the points on the sender and the
    // subject land there too.
    std::string step = p.group == recipients ? "recipients" : p.group == send ? "send" : "message";
    out.push_back(StepPoint{.step = std::move(step),
                            .id = std::move(p.id),
                            .status = std::move(p.status),
                            .summary = std::move(p.summary),
                            .fix = std::move(p.fix),
                            .show = std::move(p.show)});
  }
  return out;
}

}  // namespace ruvarivedo::checks
