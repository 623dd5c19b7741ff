#include "campaign/store/undo/undo_log.hpp"

#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/bulk_undo.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/sqlite/logged_sql.hpp"

namespace ruvarivedo::store {
namespace {

constexpr std::size_t replay_chunk_rows = 500;

// One logged statement run with its literals bound to the prepared form of its shape; the few
// shapes of a step (one per set of changed columns) are each compiled once.
class Replayer {
 public:
  Replayer(sqlite::Connection& conn, WrittenCells& cells) : conn_(conn), cells_(cells) {}

  sqlite::DbResult<void> run(const std::string& sql) {
    if (auto bulk = read_bulk_entry(sql)) {
      replayed_ = with_statement(replayed_, bulk->kind == BulkEntry::Kind::Restore ? ReplayedRows::restores
                                                                                   : ReplayedRows::deletions);
      return replay_bulk_entry(conn_, *bulk);
    }
    auto lifted = lift_literals(sql);
    if (!lifted) {
      replayed_ = ReplayedRows::other;
      return conn_.exec(sql);
    }
    const ReplayedRows shape = replayed_shape(lifted->shape);
    replayed_ = with_statement(replayed_, shape);
    if (shape == ReplayedRows::cells && cells_.follows()) tell_cells(*lifted);
    auto it = shapes_.find(lifted->shape);
    if (it == shapes_.end()) {
      if (shapes_.size() >= max_shapes) shapes_.clear();
      auto st = TRY(conn_.prepare(lifted->shape));
      it = shapes_.emplace(std::move(lifted->shape), std::move(st)).first;
    }
    sqlite::Statement& st = it->second;
    st.reset();
    int i = 0;
    for (const auto& v : lifted->values) {
      ++i;
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, LoggedBlob>)
              st.bind_blob(i, std::span(reinterpret_cast<const std::uint8_t*>(x.bytes.data()), x.bytes.size()));
            else if constexpr (std::is_same_v<T, std::string>)
              st.bind_ref(i, x);
            else
              st.bind(i, x);
          },
          v);
    }
    return st.run();
  }
  // What the statements run so far changed.
  ReplayedRows replayed() const { return replayed_; }

 private:
  // The address and column cells an update of one row writes, told to the copy's follower.
  void tell_cells(const LoggedStatement& lifted) {
    constexpr std::string_view head = "UPDATE recipients SET ";
    if (lifted.values.empty() || !std::holds_alternative<std::int64_t>(lifted.values.back())) return;
    const std::int64_t id = std::get<std::int64_t>(lifted.values.back());
    std::string_view set = std::string_view(lifted.shape).substr(head.size());
    for (std::size_t k = 0; k + 1 < lifted.values.size(); ++k) {
      const auto comma = set.find(',');
      std::string_view name = set.substr(0, std::min(comma, set.find('=')));
      set = comma == std::string_view::npos ? std::string_view() : set.substr(comma + 1);
      std::int64_t column = 0;
      const AssignedField field = assigned_field(name, column);
      if (field == AssignedField::other) continue;
      if (field == AssignedField::domain) {
        if (const auto* text = std::get_if<std::string>(&lifted.values[k]))
          cells_.wrote_domain(id, *text);
        else
          cells_.unknown(id);
        continue;
      }
      const std::optional<std::int64_t> of = field == AssignedField::column ? std::optional(column) : std::nullopt;
      const auto& v = lifted.values[k];
      if (const auto* text = std::get_if<std::string>(&v))
        cells_.wrote(id, of, *text);
      else if (std::holds_alternative<std::nullptr_t>(v) && of)
        cells_.wrote(id, of, "");
      else
        cells_.unknown(id);  // a number, bytes or no address: as the table reads it
    }
  }

  static constexpr std::size_t max_shapes = 64;
  sqlite::Connection& conn_;
  WrittenCells& cells_;
  ReplayedRows replayed_ = ReplayedRows::none;
  std::unordered_map<std::string, sqlite::Statement> shapes_;
};

// Runs the step's statements, newest first, and removes them from the log, in one transaction.
// They are read a chunk at a time: what the replay logs in turn lands past the step's range.
Result<void> replay(CampaignDoc& doc, const UndoStep& step, ReplayedRows& replayed, WrittenCells& cells) {
  const std::size_t gone_mark = gone_rows_mark(doc);
  auto tx = TRY(store::db(sqlite::Transaction::begin(doc.conn)));
  {
    auto st = TRY(store::db(doc.conn.prepare(
        "SELECT seq, sql FROM temp.undolog WHERE seq > ?1 AND seq <= ?2 ORDER BY seq DESC LIMIT ?3")));
    Replayer replayer(doc.conn, cells);
    std::vector<std::string> statements;
    for (std::int64_t below = step.to_seq; below > step.from_seq;) {
      statements.clear();
      st.reset();
      st.bind_all(step.from_seq, below, static_cast<std::int64_t>(replay_chunk_rows));
      for (;;) {
        auto row = TRY(store::db(st.step()));
        if (!row) break;
        below = st.int64(0) - 1;
        statements.push_back(st.text(1));
      }
      st.reset();
      if (statements.empty()) break;
      for (const auto& sql : statements)
        TRY(store::db(replayer.run(sql)));
    }
    replayed = replayer.replayed();
  }
  TRY(drop_undo_step(doc, step));
  TRY(store::db(tx.commit()));
  confirm_gone_rows(doc, gone_mark);
  return {};
}

}  // namespace

Result<std::optional<std::string>> undo_steps(CampaignDoc& doc, UndoDirection direction) {
  TRY(close_undo_step(doc));
  auto& from = direction == UndoDirection::Undo ? doc.undo_stack : doc.redo_stack;
  auto& to = direction == UndoDirection::Undo ? doc.redo_stack : doc.undo_stack;
  if (from.empty()) return std::optional<std::string>{};
  UndoStep step = std::move(from.back());
  from.pop_back();

  const std::int64_t m = undo_log_position(doc);
  ReplayedRows what = ReplayedRows::other;
  // The search copy follows what the statements changed as they commit.
  auto replayed =
      follow_replay(doc, [&](WrittenCells& cells) { return replay(doc, step, what, cells); }, [&] { return what; });
  // Rows put back in bulk take the states they had before their deletion, when nothing moved since.
  take_states_put_back(doc, replayed.has_value());
  if (!replayed) {
    // The transaction was rolled back: the rows and the step's log entries are as they were,
    // so the step stays available.
    from.push_back(std::move(step));
    return std::unexpected(replayed.error());
  }
  const std::int64_t n = undo_log_position(doc);
  note_rows_edited_here(doc);
  to.push_back(UndoStep{step.label, m, n});
  doc.log_mark = n;
  if (doc.clean_depth && *doc.clean_depth == doc.undo_stack.size()) mark_clean(doc);
  // The rows are back as they were whatever the view does; a view that cannot be recomputed
  // keeps its previous ids and says why.
  TRY(refresh_view_ids(doc));
  return std::optional<std::string>{std::move(step.label)};
}

}  // namespace ruvarivedo::store
