#pragma once
// Every change the recipients screen makes to rows of `recipients`: inserts, cell edits, bulk
// values, consent, highlight, deletion, duplication, purging by state and anonymisation. Each is
// one statement or one transaction; the undo triggers record what they change.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/records/targets.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::store {

// Above this many rows an insert logs id ranges for undo instead of one entry per row.
inline constexpr std::size_t range_undo_threshold = 1000;
// Above this many rows a deletion logs its rows for undo in bulk (bulk_undo.hpp) instead of one
// entry per row.
inline constexpr std::size_t bulk_delete_threshold = 1000;

// The tokens of the rows of one insert, or of an import made of several, drawn together and given
// out in byte order: each stays as random as ever, and their unique index grows at its end instead
// of taking each row at a random place. Past the number drawn, each is drawn alone. A token given
// out stays in place as long as the run.
class TokenRun {
 public:
  explicit TokenRun(std::size_t count);
  std::string_view next();

 private:
  std::vector<std::array<char, token_size>> sorted_;
  std::size_t next_ = 0;
  std::deque<std::string> extra_;
};

// The ids of the new rows in input order, appended to the view. Values naming an unknown column
// are ignored. A large insert lands together with its undo entries, or not at all.
Result<std::vector<std::int64_t>> insert_recipients(CampaignDoc& doc, const std::vector<records::RowIn>& rows,
                                                    const std::optional<std::string>& source);
// The same from rows packed by pack_rows.
Result<std::vector<std::int64_t>> insert_packed_recipients(CampaignDoc& doc, std::span<const std::uint8_t> packed,
                                                           const std::optional<std::string>& source);
// The same from rows of cells read from a source: cell 0 of each row is the address, cell i + 1
// the text for columns[i] (an empty cell gives none), consents[r] the consent of row r; the tokens
// from `tokens`, which an import of several slices keeps from one to the next.
Result<std::vector<std::int64_t>> insert_cell_rows(CampaignDoc& doc, const CellRows& rows,
                                                   std::span<const std::int64_t> columns,
                                                   std::span<const std::optional<bool>> consents,
                                                   const std::optional<std::string>& source, TokenRun& tokens);
// The same from a source too large to hold, read as the rows go in: `feed(put)` calls put(email,
// cells) for each row in order, cells[i] the text for columns[i] (an empty text gives none); put
// answers false once the insert has failed. `expected` sizes the work (the rows may be fewer).
// The feed's own failure lands none of the rows and is the result.
using PutRow = std::function<bool(std::string_view email, std::span<const std::string_view> cells)>;
using RowFeed = std::function<Result<void>(const PutRow& put)>;
Result<std::vector<std::int64_t>> insert_streamed_rows(CampaignDoc& doc, std::size_t expected,
                                                       std::span<const std::int64_t> columns,
                                                       const std::optional<std::string>& source, const RowFeed& feed);
// Gives rows other ids: each pair (id, new id), the new ids being the listed ids in another order
// (a permutation, so that no id is ever held twice). Nothing else of the rows changes.
Result<void> move_row_ids(CampaignDoc& doc, std::span<const std::pair<std::int64_t, std::int64_t>> moves);
Result<std::vector<std::string>> token_of_row(CampaignDoc& doc, const std::vector<std::int64_t>& ids);
// One cell: the address (with its key, domain and syntax flag) or a user column (empty: NULL).
Result<void> update_email(CampaignDoc& doc, std::int64_t id, const records::Field& field, std::string_view value);
// Rows already holding the value are left alone; the number changed.
Result<std::int64_t> set_cell_value(CampaignDoc& doc, const records::Target& target, std::int64_t column_id,
                                    const std::optional<std::string>& value);
Result<std::int64_t> set_tracking_consent(CampaignDoc& doc, const records::Target& target,
                                          std::optional<bool> consent);
// Codes 1 to 10, none clears; the number of target rows.
Result<std::int64_t> set_highlight(CampaignDoc& doc, const records::Target& target, std::optional<std::int64_t> code);
// The number of distinct target ids; they leave the view.
Result<std::int64_t> delete_rows(CampaignDoc& doc, const records::Target& target);
// Copies with new tokens and times, appended to the view; ids without a row give no copy.
Result<std::vector<std::int64_t>> duplicate_rows(CampaignDoc& doc, const records::Target& target);
// Deletes the rows of a derived state (the first row of each address is never a duplicate).
Result<std::int64_t> purge_rows(CampaignDoc& doc, std::string_view state);
// Removes every recipient and the personal traces of sendings, keeping the statistics.
Result<std::int64_t> anonymize_campaign(CampaignDoc& doc);

}  // namespace ruvarivedo::store
