#pragma once
// The checklist's antispam point: the server's analysis when the run obtained it, else a local
// estimate, a fixed list of weighted rules over the sender, the reply-to address, the subject, the
// text, the links and the account's record of the sender's domain.
//
// What needs the neighbours (the no-reply test of an address, the account domain found for the
// sender's domain, the consumer webmail operators) comes in already judged, so that the estimate
// reads nothing but its facts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ruvarivedo::records::antispam {
struct Analysis;
}

namespace ruvarivedo::message {

struct SpamFacts {
  std::string_view html;      // the message HTML, absent counts as empty
  std::string_view sender;    // fromEmail, trimmed
  std::string_view reply_to;  // replyTo, trimmed, absent counts as empty
  std::string_view subject;   // as stored
  bool track_emails = false;  // tracking of opens and clicks
  bool sender_noreply = false;
  bool reply_to_noreply = false;
  bool sender_on_webmail = false;  // a consumer mail operator serves the sender's domain
  // The antispam slot: the analysis, or the error text of a failed one, or neither (not run).
  const records::antispam::Analysis* analysis = nullptr;
  std::optional<std::string> antispam_error;
  // Whether GET /domains answered JSON, and then the account's object for the sender's domain.
  bool domains_answered = false;
  const nlohmann::json* account_domain = nullptr;
  std::optional<std::string> dmarc_policy;  // the sender domain's policy, when it was looked up
};

struct SpamPoint {
  std::string label;  // French, translated with the rest of the list
  std::string status;
  std::string summary;
  std::vector<std::string> details;
  bool operator==(const SpamPoint&) const = default;
};

// None when the HTML is empty or the sender is not a valid address.
std::optional<SpamPoint> antispam_point(const SpamFacts& facts);

// The local rules alone: (weight, rule text) in rule order.
std::vector<std::pair<double, std::string>> local_spam_contributions(const SpamFacts& facts);

}  // namespace ruvarivedo::message
