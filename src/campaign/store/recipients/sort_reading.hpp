#pragma once
// Reading the sort keys back from the campaign: the SQL of each sort's key, and the sent date,
// which the sendings' counted results make, read once and ranked over parts of a long list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/ranked_keys.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;

// The SQL read as the sort key; "NULL" when the view is not sorted.
std::string sort_key_sql(const std::optional<std::string>& sort_by, const std::vector<Column>& columns);

// The counted results by token, read once, so that each row's sent date is a lookup instead of
// SENT_AT_EXPRESSION's subquery.
struct SentDates {
  struct Result {
    std::int64_t sending;
    std::uint32_t date;  // index in dates
    std::int64_t next;   // the token's next result, or -1
  };
  std::vector<std::string> dates;
  std::vector<Result> results;
  TextSet tokens;
  std::vector<std::int64_t> first;  // by token number

  // SENT_AT_EXPRESSION for a row: the later of the mark and the latest counted date after the
  // reset, whichever exists.
  std::optional<std::string_view> sent_at(std::string_view token, std::optional<std::string_view> mark,
                                          std::int64_t reset) const {
    std::optional<std::string_view> latest;
    if (auto t = tokens.find(token)) {
      for (std::int64_t i = first[*t]; i >= 0; i = results[static_cast<std::size_t>(i)].next) {
        const auto& r = results[static_cast<std::size_t>(i)];
        if (r.sending <= reset) continue;
        std::string_view d = dates[r.date];
        if (!latest || d > *latest) latest = d;
      }
    }
    if (mark && latest) return *mark > *latest ? *mark : *latest;
    return mark ? mark : latest;
  }

  // The same for the row a statement stands on, whose columns 1 to 3 are the token, the mark
  // and the reset, trimmed: empty when the row was never sent.
  std::string_view row_key(const sqlite::Statement& st) const {
    auto at = sent_at(st.text_view(1), st.is_null(2) ? std::nullopt : std::optional(st.text_view(2)),
                      st.is_null(3) ? 0 : st.int64(3));
    return at ? base::trim_unicode_space(*at) : std::string_view{};
  }
};

Result<SentDates> read_sent_dates(sqlite::Connection& conn);

// A row's id, token, sent mark and reset: what its sent date is made of.
inline constexpr std::string_view sent_inputs_sql = "SELECT r.id, r.token, r.sent_marked_at, r.sent_reset FROM recipients r";

// Every row's sent date, ranked: on read connections of its own over parts of a long list (they see
// what this one sees outside a transaction), on the document's connection otherwise.
Result<std::vector<RankedKeys>> rank_every_sent_date(CampaignDoc& doc, const SentDates& dates);
// Every row's key of few values (the colour, the consent), `key_sql` read as column 1 of
// "SELECT r.id, <key_sql> FROM recipients r", ranked in the same parts.
Result<std::vector<RankedKeys>> rank_every_key(CampaignDoc& doc, const std::string& key_sql);

}  // namespace ruvarivedo::store
