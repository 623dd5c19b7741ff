#pragma once
// The account's campaigns side by side: the server's per-sending statistics summed into one row
// per campaign, the openers and clickers of chosen campaigns gathered by address, and the two CSV
// exports of what the view shows.
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/cmd_error.hpp"
#include "campaign/records/stats360_records.hpp"

namespace ruvarivedo::results {

// A sending this software made as a test ("Test - " before the campaign's name): not a campaign
// of the account, and left out of the rows below.
bool is_test_sending(const nlohmann::json& record);
// The number of test sendings of the statistics answer.
std::int64_t count_test_sendings(const nlohmann::json& statistics);

// One row per campaign of the statistics answer, latest sending first. `history` is null when it
// could not be read: the campaigns' creation dates then stand in for the sending dates.
std::vector<records::Stats360Campaign> aggregate_stats360_campaigns(const nlohmann::json& statistics,
                                                                    const nlohmann::json& history);

// A JSON integer, or a text holding only one (sign allowed); nothing for fractions, exponents,
// booleans and anything that does not fit 64 bits.
std::optional<std::int64_t> value_to_i64(const nlohmann::json* v);

// The reactors of several campaigns, fed one campaign after the other with the events of its
// sendings. A person counts once per campaign for opening and once for clicking.
class ReactorGathering {
 public:
  void begin_campaign();
  // The `data` list of one answer of /events; an answer without that list adds nothing.
  void add_events(const nlohmann::json& answer);
  records::Stats360Reactors finish(std::vector<std::string> campaigns, std::uint64_t sendings) &&;

 private:
  struct Marks {
    std::uint32_t opened_in = 0;   // 1 + the last campaign counted as opened
    std::uint32_t clicked_in = 0;
  };
  std::vector<records::Reactor> reactors_;
  std::vector<Marks> marks_;
  std::unordered_map<std::string, std::size_t> index_;
  std::uint32_t campaign_ = 0;
};

// The addresses of the reactors that reacted so.
std::unordered_set<std::string> reactor_email_set(const std::vector<records::Reactor>& reactors,
                                                  records::Reaction reaction);

// "12,5" (French) or "12.5" (English); empty when the denominator is below 1.
std::string percent_text(std::int64_t numerator, std::int64_t denominator);

// The exports, written to `path` (created or emptied): UTF-8 with a byte order mark, ";" between
// cells, CR LF line ends, cells a spreadsheet would run as formulas made inert.
Result<void> write_stats360_csv(const std::filesystem::path& path, const std::vector<records::Stats360Campaign>& rows);
Result<void> write_reactors_csv(const std::filesystem::path& path, const std::vector<records::Reactor>& reactors);

}  // namespace ruvarivedo::results
