#pragma once
// The pre-send checklist: the one read of the campaign it works from, the answers of the checks
// that need the network, and the points built from both. The same points, without any network
// answer, give the step bar's badges.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/message/check_text.hpp"
#include "campaign/records/checklist_records.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/send_records.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/file/settings_and_message.hpp"

namespace ruvarivedo::checks {

using message::CheckPoint;
using message::StepPoint;

// The digest and subject stored with the latest sent test.
struct LastTest {
  std::string html_sha256;
  std::string subject;
};

struct ListSourceState {
  std::string label;
  std::string last_update;  // lastSync, else linkedAt
};

struct ChecklistInput {
  sending::Filters filters;
  sending::SendSelection selection;
  std::optional<LastTest> last_test;
  store::MessageRow message;
  store::StateCounts counts;
  records::Batches batches;
  std::vector<std::string> unknown_fields;
  std::vector<std::string> function_problems;
  std::optional<records::Tracking> tracking;
  bool already_sent = false;
  bool consent_declared = false;
  std::vector<std::string> attachment_names;
  std::int64_t attachment_size = 0;  // Base64 size of the stored attachments
  std::vector<std::string> attachment_problems;
  std::optional<store::PersonalCheck> personal;
  records::MessageOptions options;
  std::optional<ListSourceState> list_source;
  std::int64_t typos = 0;  // addresses whose domain looks like a misspelt webmail domain
};

// A server check: not run, the server's answer, or the failure's message.
using ServerSlot = std::variant<std::monostate, nlohmann::json, std::string>;
using AntispamSlot = std::variant<std::monostate, records::antispam::Analysis, std::string>;

inline const nlohmann::json* answer_of(const ServerSlot& slot) { return std::get_if<nlohmann::json>(&slot); }
inline const std::string* error_of(const ServerSlot& slot) { return std::get_if<std::string>(&slot); }

struct ChecklistChecks {
  std::optional<std::string> dmarc;  // the sender domain's DMARC policy
  AntispamSlot antispam;
  ServerSlot account;  // GET /user
  ServerSlot senders;  // GET /senders
  ServerSlot domains;  // GET /domains
  ServerSlot credit;   // POST /send/check
  ServerSlot links;    // POST /tools/checklinks
  std::optional<std::string> reply_to_dns;  // "ok", "no_mail", "unknown" or "error"
};

// Reads the campaign once, under the caller's document lock.
Result<ChecklistInput> collect_checklist_input(store::CampaignDoc& doc);
// The recipients a sending with these filters takes whose domain looks misspelt.
Result<std::uint64_t> count_sending_typos(store::CampaignDoc& doc, const sending::Filters& filters);
// Never fails: a missing or unreadable test gives none.
std::optional<LastTest> last_test_snapshot(store::sqlite::Connection& conn);

// What the points read of the message's HTML, worked out once for all of them: on a message of a
// few megabytes each of these is a pass over the whole text.
struct HtmlFacts {
  std::string text;  // html_to_text
  std::vector<message::HtmlImage> images;
  std::vector<message::HtmlLink> links;
};
HtmlFacts read_html_facts(std::string_view html);

// Every point, groups and labels translated, in the order the points are made; never fails.
std::vector<CheckPoint> build_checklist(const ChecklistInput& input, const ChecklistChecks& checks,
                                        const std::optional<std::string>& scheduled_at);
// The points without any network answer, reduced to the blocking and warning ones.
std::vector<StepPoint> checklist_steps(const ChecklistInput& input);

// The sender's domain when its DMARC policy matters: the sender is valid and the account does not
// authenticate the domain by SPF or DKIM (also when there is no domains answer).
std::optional<std::string> sender_domain_auth(const ChecklistInput& input, const nlohmann::json* domains);

// The points of each group, appended in the checklist's order.
void append_recipient_points(const ChecklistInput& input, const ChecklistChecks& checks, std::vector<CheckPoint>& out);
void append_sender_points(const ChecklistInput& input, const ChecklistChecks& checks, std::vector<CheckPoint>& out);
void append_content_points(const ChecklistInput& input, const HtmlFacts& html, std::vector<CheckPoint>& out);
void append_message_points(const ChecklistInput& input, const ChecklistChecks& checks, const HtmlFacts& facts,
                           std::vector<CheckPoint>& out);
void append_send_points(const ChecklistInput& input, const ChecklistChecks& checks,
                        const std::optional<std::string>& scheduled_at, std::vector<CheckPoint>& out);

// A local part that is a no-reply name ("no-reply", "ne.pas.repondre" ...).
bool is_noreply_address(std::string_view address);
// The one message that blocks a one-file-per-recipient sending, if any.
std::optional<std::string> personal_attachment_summary(const store::PersonalCheck& check);

}  // namespace ruvarivedo::checks
