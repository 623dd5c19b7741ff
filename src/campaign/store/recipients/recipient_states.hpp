#pragma once
// Counts by derived state, state labels, sent marks and the copy of the blocklists' verdicts in
// `block_reason`. The states themselves are the SQL of state_sql.hpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/grid_records.hpp"
#include "campaign/records/targets.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;

using StateCounts = records::StateCounts;

// A derived state as a code; 0 stays free for "no row" in tables indexed by id.
enum class RowState : std::uint8_t { ok = 1, duplicate, invalid, unsubscribed, bounced, redlist, filtered };
std::string_view state_name(RowState state);

// Every row's state in id order, with the counts by state.
struct TrackingCache;

struct RowStates {
  std::vector<std::int64_t> ids;  // ascending
  std::vector<RowState> states;   // states[i] belongs to ids[i]
  StateCounts counts;
};
// The states of STATE_QUERY in one scan of the recipients, without its sort. None when a row
// carries a block reason we do not know (a file changed elsewhere): the SQL stays the only source.
Result<std::optional<RowStates>> compute_row_states(sqlite::Connection& conn);

// What the open document keeps of its states. `generation` moves whenever a row, a sending or a
// sending result changes in a way that can change a state (temporary triggers, and the update
// hook for inserts); a change by another connection shows in data_version. A row changed since
// the states were computed is noted with its old address key, so that a few edits cost only the
// rows of the keys they touch; a change of a sending, or too many rows, sets `full`.
struct OpeningKeys;

struct StateCache {
  std::uint64_t generation = 0;
  bool watched = false;  // the triggers are in place
  std::optional<std::uint64_t> computed_at;  // the generation `states` belongs to; none: not reusable
  std::int64_t data_version = 0;
  std::optional<RowStates> states;
  TextSet filtered;  // the tokens filtered at sending, as `states` read them
  struct Touched {
    std::int64_t id;
    std::optional<std::string> old_key;  // none for an insert
  };
  std::vector<Touched> touched;
  // Rows a bulk deletion took whose key no remaining row carries. Each is looked up again like a
  // noted row (a rollback would bring it back), except the first `gone_committed`, whose deletion
  // is known committed: those simply leave the states.
  std::vector<std::int64_t> gone;
  std::size_t gone_committed = 0;
  // The states as they were before the last bulk deletion of many rows, while nothing that moves a
  // state has happened since: the undo that puts exactly those rows back finds the states of then
  // again, where its rows, too many to note one by one, would have every row read again.
  struct BeforeDeletion {
    std::int64_t batch = 0;
    std::uint64_t generation = 0;  // right after the deletion, then right after the rows came back
    std::int64_t data_version = 0;
    bool put_back = false;
    RowStates states;
  };
  std::optional<BeforeDeletion> before_deletion;
  // The batches bulk deletions filled or put back, for the quick search's copy: how many since it
  // last looked, and the last one.
  struct BulkBatches {
    std::size_t count = 0;
    std::int64_t last = 0;
    bool put_back = false;
  } bulk_batches;
  // Set on the opening's own reading of a file's states: its scan also reads the keys the search
  // pane's first criteria need (OpeningKeys), which the search copy takes with its watch.
  bool read_opening_keys = false;
  std::shared_ptr<const OpeningKeys> opening_keys;
  bool full = false;
  std::uint64_t full_scans = 0;
  std::uint64_t sendings_changes = 0;  // moves with every change of a sending or of a result  // how many times the states were computed from the whole table
  std::uint64_t events_changes = 0;    // moves with every change of a tracked event
  // Moves with every row added and every change of a row's id or token, not with a deletion: the
  // rows left keep their tokens, and a row put back comes with its own.
  std::uint64_t tokens_changes = 0;
  std::shared_ptr<TrackingCache> tracking;  // the rows' results and reactions (tracking_keys.hpp)
  static constexpr std::size_t max_touched = 4096;
  // Told of every row noted, even past max_touched (the quick search's copy).
  std::function<void(std::int64_t)> row_noted;
  void note_row(std::int64_t id, std::optional<std::string> old_key);
  // A row a bulk deletion took, with its key only when a remaining row still carries it. Followed
  // past max_touched, up to a quarter of the rows: one costs a lookup of its id where the states
  // read whole cost a pass over every row.
  void note_gone(std::int64_t id, std::optional<std::string> key);
  void forget_notes();
};
// The trigger that notes each deleted row (with the whole row loaded for it), and the function a
// bulk deletion calls instead, once per row it took, with the trigger dropped:
// cor_state_gone(id, key or NULL) as StateCache::note_gone.
inline constexpr std::string_view state_delete_trigger = "state_watch_del";
inline constexpr std::string_view state_gone_function = "cor_state_gone";
// Around a bulk deletion of `rows` rows, copied into `batch`: the states before it are kept
// when they are current and the rows too many to follow one by one.
void keep_states_before_deletion(sqlite::Connection& conn, std::size_t rows);
void kept_states_deleted(sqlite::Connection& conn, std::int64_t batch);
// Around putting a batch back: whether the states before its deletion still hold once it is back
// (nothing moved since), and, after it, that it is back.
bool states_before_deletion_hold(sqlite::Connection& conn, std::int64_t batch);
void kept_states_put_back(sqlite::Connection& conn);
// A bulk deletion filled `batch` (`put_back` false), or the rows of `batch` were put back.
void note_bulk_batch(sqlite::Connection& conn, std::int64_t batch, bool put_back);
// Once the replay that put a batch back has committed (`committed`), its kept states become the
// document's when nothing moved since; they are dropped either way.
void take_states_put_back(CampaignDoc& doc, bool committed);
// Where the rows gone so far end, before a bulk deletion; once its transaction has committed (and
// no outer one is open), confirm_gone_rows(doc, mark) says those rows need no lookup.
std::size_t gone_rows_mark(const CampaignDoc& doc);
void confirm_gone_rows(CampaignDoc& doc, std::size_t mark);
// Creates the document's cache and the triggers that move its generation.
Result<void> watch_state_inputs(CampaignDoc& doc);
// The document's states, computed again only when they may have changed; nullptr when
// compute_row_states gives none. The pointer is valid until the next call.
Result<const RowStates*> doc_row_states(CampaignDoc& doc);
// The same states only when nothing has changed since they were computed, else nullptr: never read.
Result<const RowStates*> current_row_states(CampaignDoc& doc);
Result<StateCounts> doc_state_counts(CampaignDoc& doc);
// Gives `copy`, whose recipients carry the same ids, addresses and block reasons as those of
// `from`, the states of `from` instead of reading its whole table again. `sendings_dropped`: the
// copy has no sending left, so a row filtered at sending takes the state its key gives it. False
// when `from` has no states to give (the copy reads its own when asked).
Result<bool> take_over_row_states(CampaignDoc& copy, CampaignDoc& from, bool sendings_dropped);

// The states of the rows a large insert adds, worked out as they go in from the states kept
// before it, where reading the whole table again afterwards would cost a pass over every row.
// Inactive (add and finish do nothing) unless the kept states were current when it began.
class InsertedStates {
 public:
  static Result<InsertedStates> begin(CampaignDoc& doc, std::size_t count);
  bool active() const { return active_; }
  // One row, in insert order: its token, its address key and its syntax flag.
  void add(std::string_view token, std::string_view key, bool syntax_ok);
  // The rows went in under these ids and committed: the kept states take them, unless anything
  // else moved a state meanwhile (they are then read again when asked).
  Result<void> finish(CampaignDoc& doc, const std::vector<std::int64_t>& ids);

 private:
  bool active_ = false;
  std::shared_ptr<const StateCache> cache_;  // its filtered tokens, as the kept states read them
  std::uint64_t generation_ = 0;
  std::uint64_t sendings_changes_ = 0;
  std::int64_t data_version_ = 0;
  TextSet seen_;  // the keys of the valid rows, those there before and those added so far
  std::vector<RowState> states_;
};

Result<StateCounts> count_recipients_by_state(sqlite::Connection& conn);
// The counts straight from STATE_QUERY.
Result<StateCounts> count_states_by_query(sqlite::Connection& conn);
// The label of a state in the interface language; empty for a text that is not a state.
std::string state_label(std::string_view state);

Result<std::set<std::int64_t>> sent_row_ids(sqlite::Connection& conn);
Result<std::int64_t> count_sent_rows(sqlite::Connection& conn);

// Marks the rows of these tokens sent, leaving rows that already count as sent alone; the number
// of rows changed.
Result<std::int64_t> mark_sent_by_token(CampaignDoc& doc, const std::vector<std::string>& tokens);
// Marks a target's rows sent (only those not yet sent) or not sent (only those sent: their mark
// goes and every sending recorded so far stops counting for them).
Result<std::int64_t> set_sent_state(CampaignDoc& doc, const records::Target& target, bool sent);

// The verdict of the account's blocklists for an address key: "unsubscribed", "bounced",
// "redlist", or none.
using BlockVerdict = std::function<std::optional<std::string>(std::string_view email_key)>;
// Brings block_reason in line with the verdicts; a clean campaign stays clean. The number of rows
// changed. The view is recomputed when it depends on states.
Result<std::int64_t> refresh_block_reasons(CampaignDoc& doc, const BlockVerdict& verdict);

struct HighlightAndBlock {
  std::int64_t id = 0;
  std::optional<std::int64_t> highlight;
  std::optional<std::string> block_reason;
};
Result<void> set_highlight_and_block(CampaignDoc& doc, const std::vector<HighlightAndBlock>& rows);

}  // namespace ruvarivedo::store
