/*
 * Answers three calls about the open campaign: the checklist before sending, the step bar's data
 * and an antispam analysis on its own. For the checklist, the campaign's state is copied out of
 * the document, six threads question the API and the editor server, and their outcomes become
 * slots of ChecklistChecks once the threads are joined. DNS lookups then complete the slots and
 * build_checklist turns them into items. A refused token replaces the whole checklist with a retry
 * error, while other failures end up as text in a slot or count as a check not run.
 */
#include "campaign/bodies/checklist_bodies.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/checks/checklist.hpp"
#include "campaign/lists/domain_dns.hpp"
#include "campaign/message/antispam_analysis.hpp"
#include "campaign/message/check_text.hpp"
#include "campaign/message/dmarc.hpp"
#include "campaign/sending/batch_plan.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "base/rfc3339.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {
namespace {

using json = nlohmann::json;
using checks::ChecklistChecks;
using checks::ChecklistInput;
using checks::ServerSlot;

// What one worker hands back: its answer, or the failure with its kind (a refused token is
// acted on by kind, never by its text).
using Worker = std::optional<Result<json>>;  // none: not run

Worker checklist_user_thread(const account::ApiAccess& api) { return account::api_get(api, "/user"); }
Worker checklist_senders_thread(const account::ApiAccess& api) { return account::api_get(api, "/senders"); }
Worker checklist_domains_thread(const account::ApiAccess& api) { return account::api_get(api, "/domains"); }

// A slot of 500 mails without a time becomes an object holding just NbMails 500; ScheduledDateTime
// is added when the slot has a time.
json batches_to_check_json(const std::vector<sending::BatchSlot>& plan) {
  json items = json::array();
  for (const auto& slot : plan) {
    json item = {{"NbMails", slot.count}};
    if (slot.at) item["ScheduledDateTime"] = *slot.at;
    items.push_back(std::move(item));
  }
  return items;
}

// Not run without a plan or with no recipient selected. A plan of one batch is posted as a bare
// object, a plan of several as an array.
Worker checklist_credit_thread(const std::optional<std::vector<sending::BatchSlot>>& plan, std::uint64_t mails,
                               const account::ApiAccess& api) {
  if (!plan || mails == 0) return std::nullopt;
  json items = batches_to_check_json(*plan);
  return account::api_post_json(api, "/send/check", items.size() == 1 ? items[0] : items);
}

Worker checklist_links_thread(bool has_links, const std::string& html, const account::ApiAccess& api) {
  if (!has_links) return std::nullopt;
  return account::api_post_form(api, "/tools/checklinks", {{"html", html}});
}

using AntispamWorker = std::optional<Result<records::antispam::Analysis>>;

// Counts as not run unless there is an editor address, a token, HTML that is more than spaces and
// a sender that passes check_email_syntax, which returns a value for a bad address. The trimmed
// sender serves this test alone: the analysis gets the fields as stored, missing ones as empty
// text.
AntispamWorker checklist_antispam_thread(const std::optional<std::string>& editor_url,
                                         const std::optional<std::string>& token, const store::MessageRow& m) {
  const std::string from(base::trim_unicode_space(m.from_email.value_or("")));
  const std::string& html = m.html ? *m.html : std::string();
  if (!editor_url || !token || store::check_email_syntax(from) || base::trim_unicode_space(html).empty())
    return std::nullopt;
  message::AntispamInput input{.from_email = m.from_email.value_or(""),
                               .from_name = m.from_name.value_or(""),
                               .reply_to = m.reply_to.value_or(""),
                               .subject = m.subject.value_or(""),
                               .html = html};
  return message::run_antispam_analysis(*editor_url, *token, input);
}

// "vérification interrompue": a worker that stopped on a fault.
CmdError check_interrupted_error() { return CmdError{i18n::user_message("vérification interrompue")}; }

// Runs a worker on its own thread; a fault that escapes it ends the thread abnormally, which the
// caller sees as `interrupted`.
template <class T>
struct Outcome {
  T value{};
  bool interrupted = false;
};

// The thread keeps a reference to `out`, which must outlive it and may be read once the thread is
// joined. An exception leaving a thread function would end the process through std::terminate,
// hence the catch-all. The flag tells a fault from a worker that chose not to run, as both leave
// `value` empty.
template <class T, class Work>
std::jthread start(Outcome<T>& out, Work work) {
  return std::jthread([&out, work = std::move(work)]() mutable {
    try {
      out.value = work();
    } catch (...) {
      out.interrupted = true;
    }
  });
}

// Not run gives monostate, an answer gives its JSON, a failure gives its message. The kind of the
// error is dropped here, so refused_token must be asked before.
ServerSlot slot_of(const Worker& w) {
  if (!w) return std::monostate{};
  if (*w) return w->value();
  return w->error().message;
}

bool refused_token(const Worker& w) { return w && !*w && is_auth_retry(w->error()); }

}  // namespace

Result<ChecklistReply> checklist_run(DocCallContext& ctx, records::ChecklistRunArgs&& a) {
  const auto scheduled_at = non_blank_text(a.scheduledAt);
  const auto editor_url = non_blank_text(a.editorUrl);
  ChecklistInput input = TRY(with_open_doc(ctx.doc, checks::collect_checklist_input));
  const std::string& html = input.message.html ? *input.message.html : std::string();

  ChecklistChecks found;
  const bool online = ctx.api.has_value();
  if (online) {
    const bool has_links = !message::extract_links(html).empty();
    // A selection of 0 or 1 is planned as one mail; the credit worker gets the real count and
    // skips 0.
    const std::uint64_t mails = input.selection.selected >= 2 ? input.selection.selected : 1;
    std::optional<std::vector<sending::BatchSlot>> plan;
    auto planned = sending::plan_batches(input.batches, mails, scheduled_at, sending::local_now());
    // When planning yields something other than slots, `plan` stays empty and the credit check is
    // not run.
    if (auto* slots = std::get_if<std::vector<sending::BatchSlot>>(&planned)) plan = std::move(*slots);

    // Each worker gets its own copy of the access and only writes its own outcome.
    Outcome<Worker> user, senders, domains, credit, links;
    Outcome<AntispamWorker> antispam;
    {
      // The lambdas borrow `plan`, `html`, `editor_url` and `input` by reference: nothing may
      // change these while the threads run, and the threads must end before their owner returns.
      std::jthread threads[] = {
          start(user, [api = *ctx.api] { return checklist_user_thread(api); }),
          start(senders, [api = *ctx.api] { return checklist_senders_thread(api); }),
          start(domains, [api = *ctx.api] { return checklist_domains_thread(api); }),
          start(credit, [api = *ctx.api, &plan, n = input.selection.selected] { return checklist_credit_thread(plan, n, api); }),
          start(links, [api = *ctx.api, has_links, &html] { return checklist_links_thread(has_links, html, api); }),
          start(antispam, [&editor_url, token = ctx.api->token, &input] {
            return checklist_antispam_thread(editor_url, token, input.message);
          }),
      };
      // Past this loop no worker can write, so the outcomes are read without a lock.
      for (auto& t : threads) t.join();
    }
    // An interrupted account, senders or domains request is shown as an error; the credit, links
    // and antispam checks fall back to not run.
    for (auto* o : {&user, &senders, &domains})
      if (o->interrupted) o->value = Result<json>(std::unexpected(check_interrupted_error()));
    for (auto* o : {&credit, &links})
      if (o->interrupted) o->value = std::nullopt;
    if (antispam.interrupted) antispam.value = std::nullopt;

    // A single refusal is enough, whatever the other workers brought back.
    for (const auto* o : {&user, &senders, &domains, &credit, &links})
      if (refused_token(o->value)) return std::unexpected(auth_retry_error());
    if (antispam.value && !*antispam.value && is_auth_retry(antispam.value->error()))
      return std::unexpected(auth_retry_error());

    found.account = slot_of(user.value);
    found.senders = slot_of(senders.value);
    found.domains = slot_of(domains.value);
    found.credit = slot_of(credit.value);
    found.links = slot_of(links.value);
    if (antispam.value) {
      if (*antispam.value)
        found.antispam = std::move(**antispam.value);
      else
        found.antispam = antispam.value->error().message;
    }
    // A JSON null from these two requests is taken as an empty list; a failure text or an empty
    // slot is left as it is.
    for (auto* slot : {&found.senders, &found.domains})
      if (auto* answer = std::get_if<json>(slot); answer && answer->is_null()) *answer = json::array();
  }

  // The DNS lookups need no API access: they run offline too, one after the other.
  if (auto domain = checks::sender_domain_auth(input, checks::answer_of(found.domains)))
    found.dmarc = message::lookup_dmarc_blocking(*domain);
  // Lower case and trimmed, so that the text after the last @ is a plain domain: Mail.Example is
  // looked up as mail.example. A missing address becomes empty text before the syntax check.
  const std::string reply_to = store::unicode_lower(base::trim_unicode_space(input.message.reply_to.value_or("")));
  if (!store::check_email_syntax(reply_to)) {
    std::string domain = reply_to.substr(reply_to.rfind('@') + 1);
    // One domain is asked, so the first status is its own. A failed lookup or an empty answer
    // leaves reply_to_dns unset.
    if (auto statuses = lists::check_domains_dns({domain}); statuses && !statuses->empty())
      found.reply_to_dns = std::string(lists::mail_status_text(statuses->front().second));
  }

  auto items = checks::build_checklist(input, found, scheduled_at);
  // Counted before `items` is moved into the reply.
  std::int64_t errors = 0, warnings = 0;
  for (const auto& p : items) {
    if (p.status == "error") ++errors;
    if (p.status == "warn") ++warnings;
  }
  return ChecklistReply{
      .items = std::move(items), .errors = errors, .warnings = warnings, .at = store::now_utc_string(), .online = online};
}

namespace {

// `time` keeps the stored offset for writing the time back; `instant` adds the fraction, so that
// times compare to the nanosecond whatever their offsets.
struct Dated {
  base::DateTimeText time;
  std::chrono::sys_time<std::chrono::nanoseconds> instant;
};

// A missing time and an unreadable one both give none.
std::optional<Dated> dated(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = base::parse_date_time(*text);
  if (!t) return std::nullopt;
  return Dated{*t, std::chrono::sys_time<std::chrono::nanoseconds>(t->utc) + std::chrono::nanoseconds(t->frac_ns)};
}

// RFC 3339 in the offset the time was stored with; a fraction only when it has one.
std::string written(const Dated& d) {
  using namespace std::chrono;
  // The offset is added before the split into date and clock, since it can change the day: 23:30
  // UTC on 31 January with an offset of 60 is written as 00:30 on 1 February, +01:00.
  const auto local = d.time.utc + minutes(d.time.offset_minutes);
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
  std::string out = buf;
  if (d.time.frac_ns) {
    // Nine digits with leading zeros, then the trailing zeros go: 250000000 gives .25 and 5000000
    // gives .005. The loop stops because a fraction other than zero has a digit other than zero.
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(d.time.frac_ns));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (d.time.offset_minutes == 0) return out + "Z";
  // The sign is taken off first, as both / and % would carry it: -210 gives m = 210, written
  // -03:30.
  const int m = d.time.offset_minutes < 0 ? -d.time.offset_minutes : d.time.offset_minutes;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", d.time.offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
  return out + buf;
}

}  // namespace

// The step bar's data, asked by the page after every change it is shown: a read of the whole list
// that gives way to any call waiting for the document (a keystroke's search, a page of rows).
Result<StepsReply> steps(DocCallContext& ctx) {
  // Filled just before the lambda's successful return, so that a failed read leaves through TRY
  // without an answer.
  std::optional<StepsReply> answer;
  TRY(store::giving_way(ctx.doc, [&](store::CampaignDoc& doc) -> Result<void> {
    auto input = TRY(checks::collect_checklist_input(doc));
    const auto now = std::chrono::system_clock::now();
    auto sendings = TRY(sending::list_sendings(doc));
    std::int64_t upcoming = 0;
    std::optional<Dated> last, next;
    for (const auto& s : sendings) {
      if (s.kind != "real" || s.status == "cancelled" || s.status == "error") continue;
      auto scheduled = dated(s.scheduledFor);
      // The scheduled time wins over the time of the request. At 12:00, a sending requested at
      // 09:00 for 15:00 is not the last one sent; it is upcoming if its status is "scheduled".
      // After 15:00 it can become the last, and no longer counts as upcoming.
      auto at = scheduled ? scheduled : dated(s.requestedAt);
      if (at && at->instant <= now && (!last || at->instant > last->instant)) last = at;
      if (s.status == "scheduled" && scheduled && scheduled->instant > now) {
        ++upcoming;
        if (!next || scheduled->instant < next->instant) next = scheduled;
      }
    }
    answer = StepsReply{.lastSent = last ? std::optional(written(*last)) : std::nullopt,
                        .nextScheduled = next ? std::optional(written(*next)) : std::nullopt,
                        .points = checks::checklist_steps(input),
                        .selected = static_cast<std::int64_t>(input.selection.selected),
                        .total = input.counts.total,
                        .upcoming = upcoming};
    return {};
  }));
  return std::move(*answer);
}

// The campaign is read under the document lock; the editor server and the API are asked with the
// lock released, so the campaign stays usable meanwhile.

Result<records::AntispamReply> antispam_run(DocCallContext& ctx, records::AntispamRunArgs&& a) {
  auto input = TRY(with_open_doc(ctx, [](store::CampaignDoc& doc) -> Result<message::AntispamInput> {
    auto row = TRY(store::read_message(doc));
    return message::AntispamInput{.from_email = row.from_email.value_or(""),
                                  .from_name = row.from_name.value_or(""),
                                  .reply_to = row.reply_to.value_or(""),
                                  .subject = row.subject.value_or(""),
                                  .html = row.html.value_or("")};
  }));
  auto api = TRY(require_api_access(ctx));
  // An access can exist without a token, which is a different case from the missing access
  // reported by require_api_access.
  if (!api.token)
    return std::unexpected(cmd_error("Connectez-vous avec votre compte Rovure pour lancer l'analyse antispam."));
  auto analysis = TRY(message::run_antispam_analysis(a.editorUrl, *api.token, input));
  return records::AntispamReply{std::move(analysis), store::now_utc_string()};
}

}  // namespace ruvarivedo::bodies
