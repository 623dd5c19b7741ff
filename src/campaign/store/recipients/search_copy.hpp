#pragma once
// The quick search's folded copy of every row's cells, kept in memory beside the open document
// (never in the file): a keystroke scans it instead of reading and folding the whole table, and a
// needle that contains the previous one looks only at the previous hits. Edits note the rows they
// change (a temporary trigger, the update hook for inserts), which are read again before the
// next search; columns changed, too many rows or another connection's change build it afresh.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/file/view_ids.hpp"
#include "campaign/store/recipients/small_keys.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;
struct StateCache;
struct SearchBuild;
struct SentNumbering;
struct KeptRows;

// Cuts a row's haystack into its cells at the copy's separator (into `cells`, cleared first).
inline void split_haystack(std::string_view hay, std::vector<std::string_view>& cells) {
  cells.clear();
  for (std::size_t from = 0;;) {
    const auto sep = hay.find('\x01', from);
    cells.push_back(hay.substr(from, sep == std::string_view::npos ? std::string_view::npos : sep - from));
    if (sep == std::string_view::npos) break;
    from = sep + 1;
  }
}

// The sent marks and resets of the rows an opening's build read, by id, ascending: with the
// sendings' results (TrackingKeys::sent_by) they tell which rows are sent before the sent dates
// are numbered, while no row has changed since.
struct SentFacts {
  std::vector<std::int64_t> marked;
  std::vector<std::pair<std::int64_t, std::int64_t>> resets;
};
// Whether each of `ids` (ascending) is sent: a mark, or the highest sending that counts it later
// than its reset, with `sent_by` as the sendings' results list it (one for each of `listed`,
// ascending: TrackingKeys::sent_by of its ids), without laying it on every row first.
std::vector<std::uint8_t> sent_of(const SentFacts& facts, const std::vector<std::int64_t>& ids,
                                  const std::vector<std::int64_t>& listed, const std::vector<std::int64_t>& sent_by);

// What the opening's scan of the rows' states also reads of each row: its sent mark and reset and
// its stored domain, by place in the states' ids. With the sendings' results they answer a first
// criterion on negative reactions or domains before the copy of the cells is read, while no row
// has changed since (the copy's watch tells).
struct OpeningKeys {
  std::vector<std::int64_t> ids;  // the rows, ascending: what the sendings' bytes are laid on
  SentFacts sent;
  std::vector<std::uint32_t> domain;  // numbers in `domain_texts`, 0 for one the fold cannot tell
  KeyTexts domain_texts;
  // The row the statement stands on, its id in column 0 and opening_keys_sql's columns from `first`.
  void add(const sqlite::Statement& st, int first);
};
inline constexpr std::string_view opening_keys_sql = ", rr.sent_marked_at, rr.sent_reset, rr.domain";

struct SearchCopy {
  std::vector<std::int64_t> ids;    // ascending
  std::vector<std::uint64_t> at;    // where the row's haystack starts in `text`
  std::vector<std::uint32_t> size;  // its length; 0 for a row that can match nothing
  std::string text;
  std::uint64_t live_bytes = 0;      // the part of `text` still pointed at
  std::vector<std::int64_t> columns;  // the column ids, in the order the haystacks join them
  SmallKeys small;  // each row's colour, consent and sent date, by place in `ids`
  std::int64_t data_version = 0;
  std::weak_ptr<StateCache> watch;  // whose row notes reach this copy: a new connection has another
  bool built = false;
  bool full = false;  // build again from the table
  std::vector<std::int64_t> touched;
  // The previous search, as places in `ids`: valid until the copy changes.
  std::string last_needle;
  std::vector<std::uint32_t> last_hits;
  bool last_valid = false;
  std::uint64_t changes = 0;  // moves with every row noted, even past max_touched
  // The copy being read on connections of its own since the document opened; the rows noted
  // meanwhile are read again when it is taken.
  std::shared_ptr<SearchBuild> pending;
  // The rows noted since the kept sort last looked (kept_sort.hpp), which it reads again to know
  // whether its order still holds; `sort_full` when there were too many.
  std::vector<std::int64_t> sort_touched;
  bool sort_full = false;
  // A first sort still reading the texts on threads of its own: waited for before they change.
  std::weak_ptr<PendingView> sorting;
  // The sent dates being numbered in the background (sent_numbering.hpp), started once the texts of
  // a long list are read, and the rows noted since the build began, read again when it is taken.
  std::shared_ptr<SentNumbering> sent_pending;
  bool sent_numbering_started = false;
  bool sent_watching = false;
  std::vector<std::int64_t> sent_touched;
  bool sent_full = false;
  std::size_t sent_numbering_from = 20000;  // rows; below, a sort by sent date numbers them itself
  std::shared_ptr<const SentFacts> sent_facts;  // until the numbers are taken
  // The opening's keys, taken with the opening's copy once the watch is in place: they hold while
  // `changes` stays at `opening_changes` and the file's data version at `opening_version`.
  std::shared_ptr<const OpeningKeys> opening;
  std::uint64_t opening_changes = 0;
  std::int64_t opening_version = 0;
  // Rows; from there, a copy to read again is read over several connections (reads_in_parts counts them).
  std::size_t read_in_parts_from = 200000;
  std::uint64_t reads_in_parts = 0;
  // While an edit sets only colours or consents (edit_small_key), the rows it changes: their keys
  // are set in memory once it is committed, instead of the rows being read again.
  bool keys_only = false;
  std::vector<std::int64_t> keys_touched;
  // The rows bulk deletions let go, as the copy held them, each under the undo's batch that holds
  // the same rows, oldest first: the undo that puts a batch back takes its rows from here instead
  // of reading them again. The oldest go past as many rows as the copy holds.
  std::vector<std::shared_ptr<KeptRows>> kept;
  static constexpr std::size_t max_touched = 65536;
  void note_row(std::int64_t id);
  std::size_t kept_rows() const;
};

struct SearchBuildOptions {
  std::int64_t min_rows = 20000;  // below, the first search builds the copy at once
  std::size_t readers = 0;         // 0: as many as suit the list and the machine
  // Called by each reader once it reads its rows, with the flag that asks it to stop (tests).
  std::function<void(const std::atomic<bool>& stop)> reading;
  // Called by a reader done with its part as it takes over the rest of another's (tests).
  std::function<void()> taken_over;
  // Called by the numbering of the sent dates once it has read what it numbers from (tests).
  std::function<void()> numbering;
  // The room the readers' text has for the rows' texts; none: guessed from rows spread over the
  // list (tests give one that falls short).
  std::optional<std::size_t> text_bytes;
};

// Starts building the document's copy in the background, on read connections of its own over
// parts of the list, so that the first search does not read and fold every cell. The watch is in
// place before the readers take their snapshot: no edit made meanwhile is missed.
// A build begun in `doc.early_search` (start_early_search_copy) is taken in place of a new one.
Result<void> start_search_copy(CampaignDoc& doc, SearchBuildOptions options = {});

// Begins the reading of a document's copy on `file`, a file with the very rows and cells its
// working copy gets (same ids), before that copy is written. `keep` is held until the readers
// are done with the file. The document's sent dates are numbered later, on its working copy.
std::shared_ptr<SearchBuild> start_early_search_copy(const std::filesystem::path& file, std::shared_ptr<void> keep,
                                                     SearchBuildOptions options = {});

// The document's copy, its watch of the rows in place (built only by the first search); nullptr
// when the document does not watch its rows.
Result<SearchCopy*> watched_rows(CampaignDoc& doc);

// The copy as the table now stands, when it is built or its background build is over (the rows
// noted since read again); nullptr otherwise, or inside a transaction.
Result<const SearchCopy*> ready_search_copy(CampaignDoc& doc);

// The copy brought to the table as it stands, built here when it is not there yet, as the first
// search does; nullptr when the document does not watch its rows.
Result<const SearchCopy*> current_search_copy(CampaignDoc& doc);

// Brings the copy's sent numbers to the sendings as they stand when its background numbering is
// over (waited for with `wait`); they stay unknown otherwise, and a sort by them reads the table.
Result<void> take_sent_numbers(CampaignDoc& doc, bool wait);

// Whether each row of the copy is sent (1) or not (0), by place, made from the marks and resets its
// opening's build read and `sent_by` (TrackingKeys::sent_by_rows of its ids); empty when those are
// no longer the rows' (a row changed since) or were not read.
std::vector<std::uint8_t> sent_at_opening(const SearchCopy& copy, const std::vector<std::int64_t>& sent_by);
// Whether the opening's marks and resets are still the rows' (sent_at_opening can tell).
bool sent_facts_hold(const SearchCopy& copy);
// The opening's keys while no row was noted since they were taken and the file's data version is
// still `data_version`'s; nullptr otherwise (and they are let go).
const OpeningKeys* opening_keys_hold(SearchCopy& copy, std::int64_t data_version);

// `run` sets the colour (or the consent) of rows to `value` and nothing else; the copy's keys follow
// in memory once it is committed. When it fails or runs inside a transaction, the rows it changed are
// read again, as any row noted.
enum class SmallKey { highlight, consent };
Result<std::int64_t> edit_small_key(CampaignDoc& doc, SmallKey which, std::optional<std::int64_t> value,
                                    const std::function<Result<std::int64_t>()>& run);

// `run` deletes rows among `ids` and changes no other row; the copy lets them go in memory once it
// is committed (read again as any row noted when it fails or runs inside a transaction).
Result<std::int64_t> delete_from_copy(CampaignDoc& doc, std::vector<std::int64_t> ids,
                                      const std::function<Result<std::int64_t>()>& run);

// `run` changes nothing of the rows but their colour, consent or sent date; those keys alone are
// read again for the rows it changed once it is committed (the rows read whole otherwise).
Result<std::int64_t> edit_keys(CampaignDoc& doc, const std::function<Result<std::int64_t>()>& run);

// The rows' new texts as an edit writes their cells, made at once from the copy's (which changes
// only once the edit commits): what is kept meanwhile is the texts the copy takes, not the cells.
class WrittenCells {
 public:
  WrittenCells() = default;
  // Follows `copy`, which stays as it is until take_written_cells.
  explicit WrittenCells(const SearchCopy* copy) : copy_(copy) {}
  // The address (no column) or a column's cell of row `id` is now `value`.
  void wrote(std::int64_t id, std::optional<std::int64_t> column, std::string_view value);
  // The domain of row `id` is now `value`, as stored (an address's edit stores its own).
  void wrote_domain(std::int64_t id, std::string_view value);
  // A cell of row `id` changed in a way these texts cannot tell: the row is read again.
  void unknown(std::int64_t id);
  bool follows() const { return copy_ != nullptr; }

 private:
  friend void take_written_cells(SearchCopy& copy, std::vector<std::int64_t>& noted, WrittenCells& cells);
  struct Row {
    std::uint64_t at = 0;     // in the copy's text, or in fresh_ once written
    std::uint32_t size = 0;
    bool known = true;        // false: read again
    bool fresh = false;
    bool domain_written = false;
    std::string domain{};     // folded, when written
    bool domain_unlike = false;  // the value written differs from its fold
  };
  const SearchCopy* copy_ = nullptr;
  std::string fresh_;                 // the new texts, one after the other
  std::vector<Row> rows_;             // by order of first write
  std::vector<std::uint32_t> row_of_; // for each place in the copy, 1 + its index in rows_, 0 when unwritten
  std::vector<std::string_view> parts_;
  std::string hay_, folded_;
  Row* row_at(std::int64_t id, std::size_t& slot);
};

// `run` writes cells through `cells` and changes nothing else the search reads; the copy takes the
// rows' new texts once it is committed. Rows it cannot make so are read again.
Result<std::int64_t> edit_cells(CampaignDoc& doc, const std::function<Result<std::int64_t>(WrittenCells& cells)>& run);

// What an undo or redo changed, from the statements it replayed: only colours and consents
// or sent marks (`keys`), only deletions of rows, only rows put back as they were deleted, only
// cells of the address or the columns, or anything else.
enum class ReplayedRows { none, keys, deletions, restores, cells, other };
ReplayedRows with_statement(ReplayedRows so_far, ReplayedRows statement);
// What one replayed statement, as its literals lifted leave it, changes.
ReplayedRows replayed_shape(std::string_view shape);
// What the assignment to `name` of a replayed statement writes: the address, a column's cell
// (its id in `column`), the stored domain, or another field of the row.
enum class AssignedField { other, address, column, domain };
AssignedField assigned_field(std::string_view name, std::int64_t& column);

// `run` replays logged statements and commits, the cells they write told to `cells`; `replayed`
// tells what they changed. Deleted rows go from the copy in memory, rows put back are taken from
// those it kept, cells make the rows' texts, small keys are read again alone; anything else, a
// failure or a transaction still open leaves the rows noted, to be read again.
Result<void> follow_replay(CampaignDoc& doc, const std::function<Result<void>(WrittenCells& cells)>& run,
                           const std::function<ReplayedRows()>& replayed);

// Appends a cell folded for the quick search to a row's haystack; false when the cell is not
// valid UTF-8, which makes the whole row match nothing.
bool append_search_cell(std::string& hay, std::string_view cell);

// The ids, ascending, of the document's rows whose haystack (address, then every column in
// order, joined by char(1), folded) holds the folded needle, which is not empty. None when the
// document does not watch its rows.
Result<std::optional<std::vector<std::int64_t>>> search_hits(CampaignDoc& doc, const std::string& needle);

}  // namespace ruvarivedo::store
