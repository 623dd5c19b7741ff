#pragma once
// The sending history of a campaign file and its test addresses: the rows every sending leaves,
// what each answered request adds to them, the settings the sending code shares, and the names a
// sending carries on the account. Every operation runs under the document lock.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/send_records.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::sending {

// One recipient as the API's answer names it.
struct RecipientAnswer {
  std::string token;
  std::string email;
  bool operator==(const RecipientAnswer&) const = default;
};

// How many answers of each kind: accepted, refused as invalid, filtered by the service.
struct AnswerCounts {
  std::uint64_t ok = 0, invalid = 0, filtered = 0;
  AnswerCounts& operator+=(const AnswerCounts& n) {
    ok += n.ok;
    invalid += n.invalid;
    filtered += n.filtered;
    return *this;
  }
  friend AnswerCounts operator+(AnswerCounts a, const AnswerCounts& b) { return a += b; }
  bool operator==(const AnswerCounts&) const = default;
};

// What the API answered for one sending or batch, request after request. The answers whose
// recipient rows are written are kept as counts only: a sending's memory does not grow with its
// list.
struct SendOutcome {
  std::optional<std::int64_t> api_sending_id;
  std::vector<RecipientAnswer> ok, invalid, filtered;  // the answers not yet written
  AnswerCounts written;  // the answers already written, counted only
  std::optional<std::string> error;
  bool unconfirmed = false;  // a request may have gone out unanswered; its recipients are marked sent
  bool cancelled = false;
  AnswerCounts unwritten() const { return {ok.size(), invalid.size(), filtered.size()}; }
  AnswerCounts counts() const { return written + unwritten(); }
  std::uint64_t ok_count() const { return counts().ok; }
  std::uint64_t invalid_count() const { return counts().invalid; }
  std::uint64_t filtered_count() const { return counts().filtered; }
  bool answered() const { return counts() != AnswerCounts{}; }
  // Adds one request's answers to those not yet written.
  void add(SendOutcome&& request);
  // The answers not yet written now are: only their counts stay.
  void settle_written();
};

Result<std::vector<SendingRow>> list_sendings(store::CampaignDoc& doc);
// The final record of a batch: its status from the outcome, its counts, the recipient rows not yet
// written.
Result<void> update_sending_result(store::CampaignDoc& doc, std::int64_t sending_id, const SendOutcome& outcome,
                                   bool scheduled);
// One answered request: the batch's counts so far (`total`) and the recipient rows of `last`, in
// one transaction (the caller's when one is open: a failure must roll that back).
Result<void> store_send_result(store::CampaignDoc& doc, std::int64_t sending_id, const SendOutcome& total,
                               const SendOutcome& last);
Result<void> set_sending_batch(store::CampaignDoc& doc, std::int64_t sending_id, std::int64_t index, std::int64_t count);
Result<void> delete_sending(store::CampaignDoc& doc, std::int64_t sending_id);

Result<std::vector<std::string>> list_test_addresses(store::CampaignDoc& doc);
// The most test addresses a campaign keeps.
inline constexpr std::size_t max_test_addresses = 50;
// Replaces the list in one transaction (a failed insert leaves the old list); equal sets write
// nothing. More than max_test_addresses distinct addresses are refused.
Result<void> replace_test_addresses(store::CampaignDoc& doc, const std::vector<std::string>& emails);

Result<bool> has_real_sending(store::CampaignDoc& doc);
Result<std::optional<std::string>> events_refreshed_at(store::CampaignDoc& doc);

Result<std::optional<Tracking>> read_tracking_setting(store::CampaignDoc& doc);
Result<Batches> read_batches_setting(store::CampaignDoc& doc);
Result<store::ConsentSettings> read_consent_setting(store::CampaignDoc& doc);
Result<Filters> get_filters(store::CampaignDoc& doc);
bool consent_declared_all(const store::ConsentSettings& consent);

// base, " - ", suffix: at most 80 characters unless the suffix alone is longer.
std::string campaign_name_with_suffix(std::string_view base, std::string_view suffix);
// The name the campaign's real sendings share on the tracking account, made once and kept.
Result<std::string> tracking_campaign_name(store::CampaignDoc& doc, std::string_view base);

// The stamps at the end of the names the service keeps: fixed patterns whatever the interface's
// language, since the name is the campaign's on the account for good and its copies find their
// sendings by it. The minute one ends a tracking name; the second one a test sending's name.
inline constexpr const char* tracking_stamp_pattern = "%d.%m.%Y %Hh%M";
inline constexpr const char* sending_stamp_pattern = "%d.%m.%Y %Hh%M.%S";
// Every shape of minute stamp a tracking name was ever made with, each "0" a digit: the pattern
// above, and "%Y-%m-%d %H:%M" that earlier versions wrote when the interface was in English.
inline constexpr std::array<std::string_view, 2> minute_stamp_shapes = {"00.00.0000 00h00", "0000-00-00 00:00"};

// The campaign's title without its campaign-file extension, however often it is repeated.
std::string campaign_base_name(const store::CampaignDoc& doc);

}  // namespace ruvarivedo::sending
