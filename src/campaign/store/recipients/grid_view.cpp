#include "campaign/store/recipients/grid_view.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/finder_copy.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/recipients/copy_sort.hpp"
#include "campaign/store/recipients/ranked_keys.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/sort_keys.hpp"
#include "campaign/store/recipients/sort_reading.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/sqlite/user_function.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

bool needs_state_join(const ViewSpec& v) {
  return v.state || v.sortBy == std::optional<std::string>("state") || (v.finder && !v.finder->states.empty());
}

Result<void> write_grid_setting(sqlite::Connection& conn, const std::optional<std::string>& sort_by, bool sort_asc) {
  nlohmann::json obj = {{"sortBy", sort_by ? nlohmann::json(*sort_by) : nlohmann::json(nullptr)}, {"sortAsc", sort_asc}};
  if (!sort_by) {
    auto stored = TRY(get_setting(conn, "grid"));
    if (!stored) return {};
  }
  return set_setting(conn, "grid", obj);
}

}  // namespace

ViewSpec current_view(const CampaignDoc& doc) { return doc.view; }

bool view_depends_on_states(const CampaignDoc& doc) {
  return doc.view.state || doc.view.sortBy == std::optional<std::string>("state") || doc.view.finder.has_value();
}

namespace {

// The state join: the states computed in C++, bound as one blob of codes indexed by id so that
// each row's state is one substr; without them, STATE_QUERY itself.
struct StateJoin {
  std::vector<std::uint8_t> codes;  // codes[id - base - 1]; 0: no row
  std::int64_t base = 0;
  bool dense = false;
};

StateJoin state_join(const RowStates* states) {
  StateJoin j;
  if (!states) return j;
  if (states->ids.empty()) {
    j.dense = true;
    return j;
  }
  const std::int64_t first = states->ids.front(), last = states->ids.back();
  const auto rows = static_cast<std::int64_t>(states->ids.size());
  // Ids far apart (rows deleted in bulk, a file written elsewhere) would make a blob mostly empty.
  if (last - first >= 4 * rows + 65536) return j;
  j.base = first - 1;
  j.codes.assign(static_cast<std::size_t>(last - first + 1), 0);
  for (std::size_t i = 0; i < states->ids.size(); ++i)
    j.codes[static_cast<std::size_t>(states->ids[i] - first)] = static_cast<std::uint8_t>(states->states[i]);
  j.dense = true;
  return j;
}

std::string state_join_sql(const StateJoin& j, std::size_t codes_param) {
  if (!j.dense) return fmt::format(" JOIN ({}) s ON s.id = r.id", STATE_QUERY);
  std::string cases;
  for (auto st : {RowState::ok, RowState::duplicate, RowState::invalid, RowState::unsubscribed, RowState::bounced,
                  RowState::redlist, RowState::filtered})
    cases += fmt::format(" WHEN x'{:02x}' THEN '{}'", static_cast<unsigned>(st), state_name(st));
  return fmt::format(" JOIN (SELECT rr.id AS id, CASE substr(?{0}, rr.id - ?{1}, 1){2} END AS state FROM recipients rr) s "
                     "ON s.id = r.id",
                     codes_param, codes_param + 1, cases);
}

// The quick search in one call per row: the same test as instr(cor_fold(cells joined by
// char(1)), needle) > 0 without building the joined text in SQL. The fold works letter by
// letter, so folding cell by cell gives the same text; a cell that is not valid UTF-8 folds the
// whole row to "" as before.
constexpr int search_function_max_cells = 100;

void search_hit_sql(const sqlite::FunctionArgs& args, sqlite::FunctionResult& out) {
  if (args.size() < 2 || args.type(0) != SQLITE_TEXT || args.is_null(1)) {
    out.integer(0);
    return;
  }
  const std::string_view needle = args.text(0);
  thread_local std::string hay;
  hay.clear();
  for (int i = 1; i < args.size(); ++i) {
    if (i > 1) hay.push_back('\x01');
    if (args.is_null(i)) continue;
    if (!append_search_cell(hay, args.text(i))) {
      out.integer(0);
      return;
    }
  }
  out.integer(hay.find(needle) != std::string::npos ? 1 : 0);
}

// cor_id_in(ids, id): the id is among the ascending 64-bit ids of the blob (the quick search's hits).
void id_in_sql(const sqlite::FunctionArgs& args, sqlite::FunctionResult& out) {
  const std::string_view bytes = args.blob(0);
  const auto* data = reinterpret_cast<const std::int64_t*>(bytes.data());
  const std::size_t n = bytes.size() / sizeof(std::int64_t);
  out.integer(data && std::binary_search(data, data + n, args.int64(1)) ? 1 : 0);
}

}  // namespace

sqlite::DbResult<void> register_view_functions(sqlite::Connection& conn) {
  TRY(conn.create_function("cor_id_in", 2, SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, sqlite::scalar<id_in_sql>()));
  return conn.create_function("cor_search_hit", -1, SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, sqlite::scalar<search_hit_sql>());
}


namespace {

// `hits`, when given, are the rows the quick search finds, ascending (search_copy.hpp).
// With `given`, the hits are the view's rows whatever its search: only their order is left to make.
Result<std::vector<std::int64_t>> view_ids_with(sqlite::Connection& conn, const ViewSpec& view,
                                                const RowStates* states, const std::vector<std::int64_t>* hits,
                                                bool given = false) {
  auto columns = TRY(list_columns(conn));
  const std::string key_sql = sort_key_sql(view.sortBy, columns);

  // With the states in memory the state filter and the sort by state read them by id; only the
  // finder's state condition, written in SQL, still needs them joined.
  const bool in_memory = states != nullptr;
  const bool by_state = view.sortBy == std::optional<std::string>("state");
  const bool join_needed = in_memory ? (view.finder && !view.finder->states.empty()) : needs_state_join(view);

  std::vector<std::string> conditions;
  SqlValues values;
  if (view.state && !in_memory) {
    values.emplace_back(*view.state);
    conditions.push_back(fmt::format("s.state = ?{}", values.size()));
  }
  if (view.highlight) {
    values.emplace_back(*view.highlight);
    conditions.push_back(fmt::format("r.highlight = ?{}", values.size()));
  }
  if (auto needle = fold_search_text(view.search); !needle.empty() && !hits) {
    std::vector<std::string> cells{"r.email"};
    values.emplace_back(std::move(needle));
    if (columns.size() < search_function_max_cells) {
      for (const auto& c : columns) cells.push_back(fmt::format("r.{}", quoted_column(c.id)));
      conditions.push_back(fmt::format("cor_search_hit(?{}, {})", values.size(), sqlite::join_sql(cells, ", ")));
    } else {
      // One haystack per row; char(1) between cells keeps a match from spanning two of them.
      for (const auto& c : columns) cells.push_back(fmt::format("COALESCE(r.{}, '')", quoted_column(c.id)));
      conditions.push_back(
          fmt::format("instr(cor_fold({}), ?{}) > 0", sqlite::join_sql(cells, " || char(1) || "), values.size()));
    }
  }
  if (view.finder) {
    TRY(recipient_search_sql(*view.finder, columns, conditions, values));
  }
  if (hits && !given && fold_search_text(view.search).empty()) hits = nullptr;

  const bool state_in_memory = in_memory && (by_state || view.state);
  // Nothing but the search and a state filter: the hits are the view, in id order.
  if (hits && conditions.empty() && key_sql == "NULL" && !join_needed) {
    if (!(state_in_memory && view.state)) return *hits;
    std::optional<RowState> wanted;
    for (std::uint8_t code = 1; code <= static_cast<std::uint8_t>(RowState::filtered); ++code)
      if (state_name(static_cast<RowState>(code)) == *view.state) wanted = static_cast<RowState>(code);
    std::vector<std::int64_t> ids;
    if (!wanted) return ids;
    // Both ascending: one walk over the two, where a search per hit would jump about the states.
    const auto& state_ids = states->ids;
    std::size_t j = 0;
    for (auto id : *hits) {
      while (j < state_ids.size() && state_ids[j] < id) ++j;
      if (j < state_ids.size() && state_ids[j] == id && states->states[j] == *wanted) ids.push_back(id);
    }
    return ids;
  }
  if (hits) conditions.push_back(fmt::format("cor_id_in(?{}, r.id)", values.size() + 3));
  StateJoin join = state_join(states);
  std::string sql = fmt::format("SELECT r.id, {} FROM recipients r", in_memory && by_state ? "NULL" : key_sql);
  if (join_needed) sql += state_join_sql(join, values.size() + 1);
  if (!conditions.empty()) sql += " WHERE " + sqlite::join_sql(conditions, " AND ");
  sql += " ORDER BY r.id";

  auto st = TRY(store::db(conn.prepare(sql)));
  bind_values(st, values);
  if (join.dense && join_needed) {
    const int at = static_cast<int>(values.size()) + 1;
    static const std::uint8_t none = 0;
    // A zero-length blob still has to be a blob, not NULL.
    st.bind_blob(at, join.codes.empty() ? std::span<const std::uint8_t>(&none, 0) : std::span(join.codes));
    st.bind(at + 1, join.base);
  }
  if (hits) {
    static const std::int64_t no_hit = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(hits->empty() ? &no_hit : hits->data());
    st.bind_blob(static_cast<int>(values.size()) + 3, std::span(bytes, hits->size() * sizeof(std::int64_t)));
  }
  // A row's state in memory: the dense codes, or a search in the ids when they are far apart.
  const auto state_of = [&](std::int64_t id) -> std::uint8_t {
    if (join.dense) {
      const std::int64_t at = id - join.base - 1;
      return at >= 0 && at < static_cast<std::int64_t>(join.codes.size()) ? join.codes[static_cast<std::size_t>(at)] : 0;
    }
    auto it = std::lower_bound(states->ids.begin(), states->ids.end(), id);
    if (it == states->ids.end() || *it != id) return 0;
    return static_cast<std::uint8_t>(states->states[static_cast<std::size_t>(it - states->ids.begin())]);
  };
  std::uint8_t wanted_state = 0xFF;  // matches no row: a filter on a text that is no state
  if (state_in_memory && view.state) {
    for (std::uint8_t code = 1; code <= static_cast<std::uint8_t>(RowState::filtered); ++code)
      if (state_name(static_cast<RowState>(code)) == *view.state) wanted_state = code;
  }
  // The sort key of each state code, made once, and the rows of each code in id order: a sort by
  // state is an ordering of at most seven keys.
  std::array<std::optional<std::string>, 8> code_keys;
  std::array<std::vector<std::int64_t>, 8> by_code;

  const bool sorted = key_sql != "NULL";
  const bool by_sent = view.sortBy == std::optional<std::string>("sent");
  SentDates sent_dates;
  if (by_sent) {
    auto read = TRY(read_sent_dates(conn));
    sent_dates = std::move(read);
  }
  struct Keyed {
    std::int64_t id;
    std::string key;
  };
  std::vector<Keyed> keyed;
  std::vector<std::int64_t> keyless;
  RankedKeys sent_ranks;
  // The sort key of each state text, made once per text.
  std::vector<std::pair<std::string, std::string>> state_keys;
  // Nothing for SQL to select and no column to read: the rows are the states' ids, in id order.
  const bool from_states = in_memory && conditions.empty() && !join_needed && (!sorted || by_state);
  for (std::size_t k = 0;; ++k) {
    std::int64_t id = 0;
    if (from_states) {
      if (k >= states->ids.size()) break;
      id = states->ids[k];
    } else {
      auto row = TRY(store::db(st.step()));
      if (!row) break;
      id = st.int64(0);
    }
    if (state_in_memory) {
      const std::uint8_t code = state_of(id);
      if (view.state && code != wanted_state) continue;
      if (by_state) {
        auto& k = code_keys[code];
        if (!k) {
          k = code == 0 ? std::string()
                        : cor_fold(trim_unicode_space(state_label(state_name(static_cast<RowState>(code)))));
        }
        if (k->empty()) keyless.push_back(id);
        else by_code[code].push_back(id);
        continue;
      }
    }
    if (by_sent) {
      sent_ranks.add(id, sent_dates.row_key(st));
      continue;
    }
    if (!sorted || st.is_null(1)) {
      keyless.push_back(id);
      continue;
    }
    std::string_view raw = st.text_view(1);
    if (by_state) {
      auto it = std::find_if(state_keys.begin(), state_keys.end(), [&](const auto& p) { return p.first == raw; });
      if (it == state_keys.end()) {
        std::string label = state_label(raw);
        state_keys.emplace_back(std::string(raw), cor_fold(trim_unicode_space(label)));
        it = state_keys.end() - 1;
      }
      if (it->second.empty()) keyless.push_back(id);
      else keyed.push_back(Keyed{id, it->second});
      continue;
    }
    raw = trim_unicode_space(raw);
    if (raw.empty()) {
      keyless.push_back(id);
      continue;
    }
    keyed.push_back(Keyed{id, cor_fold(raw)});
  }
  if (!sorted) return keyless;

  if (state_in_memory && by_state) {
    std::vector<std::uint8_t> codes;
    for (std::uint8_t c = 0; c < by_code.size(); ++c)
      if (!by_code[c].empty()) codes.push_back(c);
    std::sort(codes.begin(), codes.end(), [&](std::uint8_t a, std::uint8_t b) {
      return view.sortAsc ? *code_keys[a] < *code_keys[b] : *code_keys[b] < *code_keys[a];
    });
    std::vector<std::int64_t> ids;
    ids.reserve(keyless.size() + 1024);
    for (std::size_t i = 0; i < codes.size();) {
      // Codes whose labels fold alike share one key: their rows stay in id order, as a stable sort leaves them.
      std::size_t j = i + 1;
      while (j < codes.size() && *code_keys[codes[j]] == *code_keys[codes[i]]) ++j;
      const std::size_t from = ids.size();
      for (std::size_t k = i; k < j; ++k) ids.insert(ids.end(), by_code[codes[k]].begin(), by_code[codes[k]].end());
      if (j - i > 1) std::sort(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end());
      i = j;
    }
    ids.insert(ids.end(), keyless.begin(), keyless.end());
    return ids;
  }

  if (by_sent) {
    const auto runs = sent_ranks.runs();
    std::vector<std::int64_t> ids;
    ids.reserve(sent_ranks.ids.size());
    for (std::size_t k = 0; k + 1 < runs.starts.size(); ++k) {
      // The other direction takes the runs backwards, each still in id order.
      const std::size_t r = view.sortAsc ? k : runs.starts.size() - 2 - k;
      for (std::size_t i = runs.starts[r]; i < runs.starts[r + 1]; ++i) ids.push_back(sent_ranks.ids[runs.places[i]]);
    }
    ids.insert(ids.end(), sent_ranks.keyless.begin(), sent_ranks.keyless.end());
    return ids;
  }
  if (view.sortAsc)
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  else
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return b.key < a.key; });
  std::vector<std::int64_t> ids;
  ids.reserve(keyed.size() + keyless.size());
  for (const auto& k : keyed) ids.push_back(k.id);
  ids.insert(ids.end(), keyless.begin(), keyless.end());
  return ids;
}

// The view of an open document, with its kept states, search copy and order; with `may_defer`, a
// first sort of the whole list may leave its order to be finished in the background.
Result<ViewIds> doc_view_ids(CampaignDoc& doc, const ViewSpec& view, bool may_defer) {
  const RowStates* states = nullptr;
  if (needs_state_join(view)) {
    auto s = TRY(doc_row_states(doc));
    states = s;
  }
  // The search pane's finder, with the rest of the view, from the copy when it can tell.
  std::shared_ptr<const std::vector<std::int64_t>> from_copy;
  if (view.finder) {
    auto rows = TRY(finder_rows_from_copy(doc, view, states));
    from_copy = std::move(rows);
  }
  std::optional<std::vector<std::int64_t>> hits;
  if (auto needle = fold_search_text(view.search); !needle.empty() && !from_copy) {
    auto found = TRY(search_hits(doc, needle));
    hits = std::move(found);
  }
  // The whole list in id order is the kept states' ids, kept up to date by the same watch.
  const bool every_row = fold_search_text(view.search).empty() && !view.state && !view.highlight && !view.finder;
  if (every_row && !view.sortBy && doc.state_cache && doc.state_cache->watched && doc.state_cache->states) {
    auto kept = TRY(doc_row_states(doc));
    if (kept) return kept->ids;
  }
  if (view.sortBy && *view.sortBy != "state") {
    // The rows a search or a filter shows, in id order: the kept order is walked for them, or a
    // first sort picks its first page among them.
    std::optional<std::vector<std::int64_t>> members;
    if (from_copy) {
      members = *from_copy;
    } else if (!every_row) {
      ViewSpec unsorted = view;
      unsorted.sortBy.reset();
      auto shown = TRY(view_ids_with(doc.conn, unsorted, states, hits ? &*hits : nullptr));
      members = std::move(shown);
    }
    Deferral defer{view.sortAsc, members ? &*members : nullptr, nullptr};
    auto order = TRY(kept_order(doc, *view.sortBy, may_defer ? &defer : nullptr));
    if (defer.started) return ViewIds(std::move(defer.started));
    if (defer.sorted) return std::move(*defer.sorted);
    if (order) return walk_order(*order, view.sortAsc, members ? &*members : nullptr);
  }
  if (from_copy) {
    // In id order the finder's rows are the view itself.
    if (!view.sortBy) return ViewIds(std::move(from_copy));
    ViewSpec order_only;
    order_only.sortBy = view.sortBy;
    order_only.sortAsc = view.sortAsc;
    return view_ids_with(doc.conn, order_only, states, &*from_copy, true);
  }
  return view_ids_with(doc.conn, view, states, hits ? &*hits : nullptr);
}

}  // namespace

Result<std::vector<std::int64_t>> query_view_ids(sqlite::Connection& conn, const ViewSpec& view) {
  std::optional<RowStates> states;
  if (needs_state_join(view)) {
    auto s = TRY(compute_row_states(conn));
    states = std::move(s);
  }
  return view_ids_with(conn, view, states ? &*states : nullptr, nullptr);
}

namespace {

// An order finished in the background stays kept when the view moves on before it was read.
void keep_finished_order(CampaignDoc& doc) {
  if (doc.view_ids.pending() && doc.view_ids.finished())
    if (auto made = doc.view_ids.take_kept()) doc.kept_sort = std::move(made);
}

}  // namespace

Result<void> refresh_view_ids(CampaignDoc& doc) {
  keep_finished_order(doc);
  auto ids = TRY(doc_view_ids(doc, current_view(doc), true));
  doc.view_ids = std::move(ids);
  ++doc.view_generation;
  return {};
}

Result<std::size_t> set_view(CampaignDoc& doc, const ViewSpec& view) {
  keep_finished_order(doc);
  auto ids = TRY(doc_view_ids(doc, view, true));
  const std::int64_t before = doc.conn.total_changes();
  TRY(write_grid_setting(doc.conn, view.sortBy, view.sortAsc));
  // The sort kept in the settings is read by neither the finder nor the checklist: what they kept
  // still holds after that write.
  if (doc.finder_rows && doc.finder_rows->changes == before) doc.finder_rows->changes = doc.conn.total_changes();
  if (doc.checklist_passes && doc.checklist_passes->changes == before)
    doc.checklist_passes->changes = doc.conn.total_changes();
  doc.view = view;
  doc.view_ids = std::move(ids);
  ++doc.view_generation;
  return doc.view_ids.size();
}

Result<void> set_grid_setting(CampaignDoc& doc) { return write_grid_setting(doc.conn, doc.view.sortBy, doc.view.sortAsc); }

namespace {

void build_view_places(CampaignDoc& doc) {
  auto& places = doc.view_places;
  const auto& ids = doc.view_ids.all();
  places.by_id.clear();
  places.sparse.clear();
  std::int64_t max_id = 0;
  bool dense = true;
  for (auto id : ids) {
    if (id < 0) dense = false;
    max_id = std::max(max_id, id);
  }
  // Row ids are mostly dense: a flat table unless they are spread far wider than the view.
  if (dense && static_cast<std::uint64_t>(max_id) <= 4 * static_cast<std::uint64_t>(ids.size()) + 1024) {
    places.by_id.assign(static_cast<std::size_t>(max_id) + 1, 0);
    for (std::size_t i = 0; i < ids.size(); ++i) places.by_id[static_cast<std::size_t>(ids[i])] = i + 1;
  } else {
    places.sparse.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) places.sparse.emplace(ids[i], i);
  }
  places.data = ids.data();
  places.size = ids.size();
  places.generation = doc.view_generation;
  places.built = true;
}

std::optional<std::uint64_t> place_in_table(const CampaignDoc::ViewPlaces& places, std::int64_t id) {
  if (!places.by_id.empty() || places.sparse.empty()) {
    if (id < 0 || static_cast<std::uint64_t>(id) >= places.by_id.size()) return std::nullopt;
    auto at = places.by_id[static_cast<std::size_t>(id)];
    if (at == 0) return std::nullopt;
    return at - 1;
  }
  auto it = places.sparse.find(id);
  if (it == places.sparse.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<std::uint64_t> view_position(CampaignDoc& doc, std::int64_t id) {
  auto& places = doc.view_places;
  if (!places.built || places.data != doc.view_ids.data() || places.size != doc.view_ids.size() ||
      places.generation != doc.view_generation)
    build_view_places(doc);
  auto at = place_in_table(places, id);
  // A place that no longer holds the id means the list changed in place: read it afresh.
  if (at && (*at >= doc.view_ids.size() || doc.view_ids[*at] != id)) {
    build_view_places(doc);
    at = place_in_table(places, id);
  }
  return at;
}

Result<void> check_view_stamp(const CampaignDoc& doc, std::optional<std::uint64_t> stamp) {
  if (!stamp || *stamp == doc.view_ids.stamp()) return {};
  return std::unexpected(CmdError{
      i18n::translate_owned("La liste affichée a changé entre-temps : rien n'a été fait. Sélectionnez de nouveau les lignes."),
      ErrorKind::view_moved});
}

Result<std::vector<std::int64_t>> selection_ids(CampaignDoc& doc, const records::Target& target) {
  if (const auto* view = std::get_if<records::TargetView>(&target)) {
    TRY(check_view_stamp(doc, view->gen));
    return doc.view_ids.all();
  }
  if (std::holds_alternative<records::TargetAll>(target)) {
    ViewSpec all;
    all.sortBy = doc.view.sortBy;
    all.sortAsc = doc.view.sortAsc;
    auto ids = TRY(doc_view_ids(doc, all, false));
    return std::move(ids.edit());
  }
  const auto& ids = std::get<records::TargetIds>(target).ids;
  if (ids.size() < 2) return ids;
  // One pass over the view picks the requested ids in view order; the rest follow ascending.
  std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
  std::vector<std::int64_t> out;
  out.reserve(wanted.size());
  for (auto id : doc.view_ids) {
    if (wanted.erase(id)) out.push_back(id);
    if (wanted.empty()) break;
  }
  std::vector<std::int64_t> rest(wanted.begin(), wanted.end());
  std::sort(rest.begin(), rest.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace ruvarivedo::store
