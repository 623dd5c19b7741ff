#include "campaign/store/recipients/row_editing.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/bulk_undo.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/packed_rows.hpp"
#include "campaign/store/recipients/recipient_indexes.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

std::optional<std::int64_t> consent_value(std::optional<bool> consent) {
  if (!consent) return std::nullopt;
  return *consent ? 1 : 0;
}

struct AddressFields {
  std::string key;
  std::string domain;
  bool syntax_ok;
};
AddressFields address_fields(std::string_view email) {
  return {email_key(email), email_domain(email), !check_email_syntax(email).has_value()};
}

// The per-row DELETE entries of a large insert, one per run of consecutive ids.
sqlite::DbResult<void> log_id_ranges(sqlite::Connection& conn, std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  auto st = TRY(conn.prepare("INSERT INTO temp.undolog (sql) VALUES (?1)"));
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    st.reset();
    st.bind(1, fmt::format("DELETE FROM recipients WHERE id BETWEEN {} AND {}", ids[i], ids[j]));
    TRY(st.run());
    i = j + 1;
  }
  return {};
}

std::string user_column_list(const std::vector<Column>& columns) {
  std::string out;
  for (const auto& c : columns) out += ", " + quoted_column(c.id);
  return out;
}

}  // namespace

TokenRun::TokenRun(std::size_t count) {
  using Token = std::array<char, token_size>;
  std::vector<Token> drawn(count);
  for (auto& t : drawn) new_token_into(t.data());
  // Placed by their second and third bytes first (the first is the same for all), then each of
  // the small groups sorted while it sits in the processor's cache: far quicker than one sort of
  // a million, and the same order.
  const auto group = [](const Token& t) {
    return std::size_t{static_cast<unsigned char>(t[1])} << 8 | static_cast<unsigned char>(t[2]);
  };
  std::vector<std::size_t> starts((std::size_t{1} << 16) + 1, 0);
  for (const auto& t : drawn) ++starts[group(t) + 1];
  for (std::size_t g = 1; g < starts.size(); ++g) starts[g] += starts[g - 1];
  sorted_.resize(count);
  std::vector<std::size_t> at(starts.begin(), starts.end() - 1);
  for (const auto& t : drawn) sorted_[at[group(t)]++] = t;
  drawn = {};
  const auto before = [](const Token& a, const Token& b) { return std::memcmp(a.data(), b.data(), a.size()) < 0; };
  for (std::size_t g = 0; g + 1 < starts.size(); ++g)
    if (starts[g + 1] - starts[g] > 1)
      std::sort(sorted_.begin() + static_cast<std::ptrdiff_t>(starts[g]),
                sorted_.begin() + static_cast<std::ptrdiff_t>(starts[g + 1]), before);
}

std::string_view TokenRun::next() {
  if (next_ < sorted_.size()) {
    const auto& t = sorted_[next_++];
    return {t.data(), t.size()};
  }
  return extra_.emplace_back(new_token());
}

namespace {

// The insert itself, whatever holds the rows: `each_row(put)` calls put(email, consent, cells)
// once per row in input order, `cells(set)` calling set(column id, text) for each cell. A failure
// that `each_row` answers (its source could not be read to the end) lands none of the rows.
// `steady`: the texts the source gives stay in place until the insert returns, and are bound
// where they are; otherwise each is copied until its statement has run. `tokens`: none draws
// this insert's own.
template <class EachRow>
Result<std::vector<std::int64_t>> insert_rows(CampaignDoc& doc, std::size_t count,
                                              const std::optional<std::string>& source, TokenRun* tokens,
                                              bool steady, EachRow&& each_row) {
  auto columns = TRY(list_columns(doc.conn));
  // Column ids are small: a flat table finds a cell's place without hashing.
  std::int64_t max_id = 0;
  for (const auto& c : columns) max_id = std::max(max_id, c.id);
  std::vector<int> place(static_cast<std::size_t>(std::clamp<std::int64_t>(max_id + 1, 0, 1 << 20)), -1);
  std::unordered_map<std::int64_t, std::size_t> far_index;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].id >= 0 && columns[i].id < static_cast<std::int64_t>(place.size()))
      place[static_cast<std::size_t>(columns[i].id)] = static_cast<int>(i);
    else
      far_index[columns[i].id] = i;
  }
  auto place_of = [&](std::int64_t id) -> int {
    if (id >= 0 && id < static_cast<std::int64_t>(place.size())) return place[static_cast<std::size_t>(id)];
    auto it = far_index.find(id);
    return it == far_index.end() ? -1 : static_cast<int>(it->second);
  };

  // One time for the whole insert, read once: the rows come in together, and formatting the clock
  // for every row of a million is a good part of the insert.
  auto now = TRY(store::db(doc.conn.query_text(fmt::format("SELECT {}", SQL_NOW))));
  const std::string now_text = now.value_or("");

  // Many rows to a statement: one run of a statement costs about as much again as the row it adds.
  // Each row takes `per_row` parameters: token, address, key, domain, syntax flag, source, consent,
  // the time twice (both dates), then the cells. Unnumbered: SQLite makes the statement of
  // numbered ones in time that grows as the square of their number.
  const int per_row = 9 + static_cast<int>(columns.size());
  const int variables = sqlite3_limit(doc.conn.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  std::size_t batch = static_cast<std::size_t>(std::clamp(variables / per_row, 1, 64));
  const std::string head = "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, source, tracking_consent, "
                           "created_at, updated_at" + user_column_list(columns) + ") VALUES ";
  const auto insert_sql = [&](std::size_t rows) {
    std::string sql = head;
    for (std::size_t r = 0; r < rows; ++r) {
      sql += r ? ", (?" : "(?";
      for (int c = 1; c < per_row; ++c) sql += ", ?";
      sql += ")";
    }
    return sql;
  };

  const bool ranges = count > range_undo_threshold;
  if (ranges)
    TRY(store::db(doc.conn.exec("DROP TRIGGER IF EXISTS temp.undo_ins")));

  auto inserted_states = TRY(InsertedStates::begin(doc, count));
  Result<void> fed;
  auto work = [&]() -> sqlite::DbResult<std::vector<std::int64_t>> {
    auto tx = TRY(sqlite::Transaction::begin(doc.conn));
    DroppedIndexes indexes;
    if (count > range_undo_threshold) TRY(indexes.drop_for(doc.conn, count));
    // A new row's id is one past the largest, except next to the largest id there is: the ids of a
    // statement's rows are then known from the last one. Otherwise one row a statement.
    const std::int64_t largest = TRY(doc.conn.query_int64("SELECT COALESCE(MAX(id), 0) FROM main.recipients")).value_or(0);
    if (largest > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(count) - (1 << 20)) batch = 1;
    auto full = TRY(doc.conn.prepare(insert_sql(batch)));
    std::vector<std::int64_t> ids;
    ids.reserve(count);
    // The texts of the rows waiting for their statement: in place, or copied into `texts`.
    struct Span {
      const char* in_place = nullptr;  // none: at `at` in `texts`
      std::size_t at = 0;
      std::size_t size = std::string::npos;  // npos: no value
    };
    const std::size_t spans_per_row = 4 + columns.size();  // token, address, key, domain, cells
    std::string texts;
    std::vector<Span> spans;
    struct Flags {
      bool syntax_ok;
      std::optional<std::int64_t> consent;
    };
    std::vector<Flags> flags;
    spans.reserve(batch * spans_per_row);
    flags.reserve(batch);
    const auto copied = [&](std::string_view text) -> Span {
      Span sp{nullptr, texts.size(), text.size()};
      texts.append(text);
      return sp;
    };
    const auto given = [&](std::string_view text) -> Span {
      return steady ? Span{text.data(), 0, text.size()} : copied(text);
    };
    std::optional<TokenRun> own_tokens;
    if (!tokens) tokens = &own_tokens.emplace(count);
    sqlite::DbResult<void> failed;
    std::optional<sqlite::Statement> tail;
    const auto flush = [&]() -> sqlite::DbResult<void> {
      const std::size_t rows = flags.size();
      if (rows == 0) return {};
      if (rows != batch) tail = TRY(doc.conn.prepare(insert_sql(rows)));
      sqlite::Statement& st = rows == batch ? full : *tail;
      st.reset();
      for (std::size_t r = 0; r < rows; ++r) {
        const int b = static_cast<int>(r) * per_row;
        const Span* row = &spans[r * spans_per_row];
        const auto text = [&](const Span& sp) {
          return sp.in_place ? std::string_view(sp.in_place, sp.size) : std::string_view(texts).substr(sp.at, sp.size);
        };
        // Bound in place: `texts` stays as it is until the run below.
        st.bind_ref(b + 1, text(row[0])).bind_ref(b + 2, text(row[1])).bind_ref(b + 3, text(row[2]));
        st.bind_ref(b + 4, text(row[3])).bind(b + 5, flags[r].syntax_ok);
        if (source)
          st.bind_ref(b + 6, *source);
        else
          st.bind(b + 6, nullptr);
        st.bind(b + 7, flags[r].consent);
        st.bind_ref(b + 8, now_text).bind_ref(b + 9, now_text);
        for (std::size_t c = 0; c < columns.size(); ++c) {
          const Span& sp = row[4 + c];
          if (sp.size != std::string::npos)
            st.bind_ref(b + 10 + static_cast<int>(c), text(sp));
          else
            st.bind(b + 10 + static_cast<int>(c), nullptr);
        }
      }
      TRY(st.run());
      const std::int64_t last = doc.conn.last_insert_rowid();
      if (rows > 1 && last != (ids.empty() ? largest : ids.back()) + static_cast<std::int64_t>(rows))
        return sqlite::db_fail(SQLITE_INTERNAL, "row ids out of sequence");
      for (std::size_t r = 0; r < rows; ++r) ids.push_back(last - static_cast<std::int64_t>(rows - 1 - r));
      texts.clear();
      spans.clear();
      flags.clear();
      return {};
    };
    fed = each_row([&](std::string_view email, std::optional<bool> consent, auto&& each_cell) {
      if (!failed) return false;
      AddressFields a = address_fields(email);
      const std::string_view token = tokens->next();
      inserted_states.add(token, a.key, a.syntax_ok);
      spans.push_back({token.data(), 0, token.size()});
      spans.push_back(given(email));
      spans.push_back(copied(a.key));
      spans.push_back(copied(a.domain));
      const std::size_t first = spans.size();
      spans.resize(first + columns.size());
      each_cell([&](std::int64_t id, std::string_view text) {
        if (int at = place_of(id); at >= 0) spans[first + static_cast<std::size_t>(at)] = given(text);
      });
      flags.push_back({a.syntax_ok, consent_value(consent)});
      if (flags.size() == batch) {
        if (auto r = flush(); !r) {
          failed = std::move(r);
          return false;
        }
      }
      return true;
    });
    if (failed && fed) failed = flush();
    TRY(std::move(failed));
    if (!fed) return ids;  // rolled back as the transaction goes
    full.reset();
    tail.reset();
    TRY(indexes.make_again(doc.conn));
    // In the same transaction as the rows: the insert never lands without its undo step.
    if (ranges)
      TRY(log_id_ranges(doc.conn, ids));
    TRY(tx.commit());
    return ids;
  };
  // A long insert adds its pages at the table's end and makes its indexes again by sorting: with
  // a small cache they go to the log as they fill, instead of the whole new table staying in
  // memory beside the rows it came from. The connection gets its own cache back after. Not for a
  // slice of a larger transaction (an import), whose later slices and indexes read those pages.
  std::optional<std::int64_t> cache;
  if (ranges && !doc.conn.in_transaction()) {
    cache = TRY(store::db(doc.conn.query_int64("PRAGMA cache_size"))).value_or(-2000);
    TRY(store::db(doc.conn.exec("PRAGMA cache_size = -8192")));
  }
  auto inserted = work();
  if (cache) (void)doc.conn.exec(fmt::format("PRAGMA cache_size = {}", *cache));
  if (ranges)
    TRY(store::db(doc.conn.exec(undo_insert_trigger_sql)));
  auto ids = TRY(store::db(std::move(inserted)));
  TRY(std::move(fed));
  TRY(inserted_states.finish(doc, ids));
  auto& view = doc.view_ids.edit();
  view.insert(view.end(), ids.begin(), ids.end());
  return ids;
}

}  // namespace

Result<std::vector<std::int64_t>> insert_recipients(CampaignDoc& doc, const std::vector<records::RowIn>& rows,
                                                    const std::optional<std::string>& source) {
  return insert_rows(doc, rows.size(), source, nullptr, true, [&](auto&& put) {
    for (const auto& row : rows) {
      bool go = put(row.email, row.consent, [&](auto&& set) {
        for (const auto& [id, text] : row.values) set(id, text);
      });
      if (!go) break;
    }
    return Result<void>();
  });
}

Result<std::vector<std::int64_t>> insert_packed_recipients(CampaignDoc& doc, std::span<const std::uint8_t> packed,
                                                           const std::optional<std::string>& source) {
  PackedRowReader reader(packed);
  return insert_rows(doc, static_cast<std::size_t>(reader.count()), source, nullptr, true, [&](auto&& put) {
    std::string_view email;
    std::optional<bool> consent;
    while (reader.next_row(email, consent)) {
      bool go = put(email, consent, [&](auto&& set) {
        PackedCell cell;
        while (reader.next_cell(cell)) set(cell.column, cell.text);
      });
      if (!go) break;
    }
    return Result<void>();
  });
}

Result<std::vector<std::int64_t>> insert_cell_rows(CampaignDoc& doc, const CellRows& rows,
                                                   std::span<const std::int64_t> columns,
                                                   std::span<const std::optional<bool>> consents,
                                                   const std::optional<std::string>& source, TokenRun& tokens) {
  return insert_rows(doc, rows.size(), source, &tokens, true, [&](auto&& put) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      bool go = put(rows.cell(r, 0), r < consents.size() ? consents[r] : std::nullopt, [&](auto&& set) {
        for (std::size_t c = 0; c < columns.size(); ++c)
          if (std::string_view text = rows.cell(r, c + 1); !text.empty()) set(columns[c], text);
      });
      if (!go) break;
    }
    return Result<void>();
  });
}

Result<std::vector<std::int64_t>> insert_streamed_rows(CampaignDoc& doc, std::size_t expected,
                                                       std::span<const std::int64_t> columns,
                                                       const std::optional<std::string>& source, const RowFeed& feed) {
  return insert_rows(doc, expected, source, nullptr, false, [&](auto&& put) {
    const PutRow put_row = [&](std::string_view email, std::span<const std::string_view> cells) {
      return put(email, std::nullopt, [&](auto&& set) {
        for (std::size_t c = 0; c < columns.size() && c < cells.size(); ++c)
          if (!cells[c].empty()) set(columns[c], cells[c]);
      });
    };
    return feed(put_row);
  });
}

Result<void> move_row_ids(CampaignDoc& doc, std::span<const std::pair<std::int64_t, std::int64_t>> moves) {
  if (moves.empty()) return {};
  // Through negative ids (row ids are positive): at no moment do two rows share one.
  auto work = [&]() -> sqlite::DbResult<void> {
    auto tx = TRY(sqlite::Transaction::begin(doc.conn));
    TRY(doc.conn.exec("CREATE TEMP TABLE IF NOT EXISTS moved_ids (id INTEGER PRIMARY KEY, new_id INTEGER NOT NULL); "
                      "DELETE FROM temp.moved_ids;"));
    {
      auto st = TRY(doc.conn.prepare("INSERT INTO temp.moved_ids (id, new_id) VALUES (?1, ?2)"));
      for (const auto& [id, new_id] : moves) {
        if (id <= 0 || new_id <= 0) return sqlite::db_fail(SQLITE_MISUSE, "row ids are positive");
        st.reset();
        st.bind(1, id).bind(2, new_id);
        TRY(st.run());
      }
    }
    TRY(doc.conn.exec("UPDATE main.recipients SET id = -(SELECT m.new_id FROM temp.moved_ids m WHERE m.id = recipients.id) "
                      "WHERE id IN (SELECT id FROM temp.moved_ids); "
                      "UPDATE main.recipients SET id = -id WHERE id < 0; DELETE FROM temp.moved_ids;"));
    TRY(tx.commit());
    return {};
  };
  TRY(store::db(work()));
  return {};
}

Result<std::vector<std::string>> token_of_row(CampaignDoc& doc, const std::vector<std::int64_t>& ids) {
  std::vector<std::string> tokens;
  // Many ids (the rows of a whole list): one walk over their range of the table instead of one
  // look-up per id.
  if (ids.size() > range_undo_threshold) {
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    std::unordered_map<std::int64_t, std::string> by_id;
    by_id.reserve(ids.size());
    auto st = TRY(store::db(doc.conn.prepare("SELECT id, token FROM recipients WHERE id BETWEEN ?1 AND ?2")));
    st.bind(1, *low).bind(2, *high);
    while (TRY(store::db(st.step()))) by_id.emplace(st.int64(0), st.text(1));
    tokens.reserve(ids.size());
    for (auto id : ids) {
      auto it = by_id.find(id);
      if (it == by_id.end()) return std::unexpected(cmd_error("Ce destinataire n'existe plus."));
      tokens.push_back(it->second);
    }
    return tokens;
  }
  auto st = TRY(store::db(doc.conn.prepare("SELECT token FROM recipients WHERE id = ?1", true)));
  for (auto id : ids) {
    st.reset();
    st.bind(1, id);
    auto row = TRY(store::db(st.step()));
    if (!row) return std::unexpected(cmd_error("Ce destinataire n'existe plus."));
    tokens.push_back(st.text(0));
  }
  return tokens;
}

Result<void> update_email(CampaignDoc& doc, std::int64_t id, const records::Field& field, std::string_view value) {
  if (std::holds_alternative<records::FieldEmail>(field)) {
    AddressFields a = address_fields(value);
    TRY(store::db(doc.conn.run(fmt::format("UPDATE recipients SET email = ?1, email_key = ?2, domain = ?3, syntax_ok = "
                                          "?4, updated_at = {} WHERE id = ?5",
                                          SQL_NOW),
                              value, a.key, a.domain, a.syntax_ok, id)));
  } else {
    auto column = TRY(find_column(doc.conn, std::get<records::FieldColumn>(field).id));
    std::optional<std::string_view> cell;
    if (!value.empty()) cell = value;
    TRY(store::db(doc.conn.run(
            fmt::format("UPDATE recipients SET {} = ?1, updated_at = {} WHERE id = ?2", quoted_column(column.id), SQL_NOW),
            cell, id)));
  }
  if (doc.conn.changes() == 0) return std::unexpected(cmd_error("Ce destinataire n'existe plus."));
  return {};
}

namespace {

// One statement run for each id inside one transaction; the rows it changed.
template <class Bind>
Result<std::int64_t> update_each_row(CampaignDoc& doc, const std::string& sql, const std::vector<std::int64_t>& ids,
                                 Bind&& bind) {
  auto tx = TRY(store::db(sqlite::Transaction::begin(doc.conn)));
  auto st = TRY(store::db(doc.conn.prepare(sql)));
  std::int64_t changed = 0;
  for (auto id : ids) {
    st.reset();
    bind(st, id);
    TRY(store::db(st.run()));
    changed += doc.conn.changes();
  }
  TRY(store::db(tx.commit()));
  return changed;
}

}  // namespace

Result<std::int64_t> set_cell_value(CampaignDoc& doc, const records::Target& target, std::int64_t column_id,
                                    const std::optional<std::string>& value) {
  auto column = TRY(find_column(doc.conn, column_id));
  auto ids = TRY(selection_ids(doc, target));
  std::optional<std::string> cell;
  if (value && !value->empty()) cell = value;
  const std::string name = quoted_column(column.id);
  return update_each_row(
      doc, fmt::format("UPDATE recipients SET {0} = ?1, updated_at = {1} WHERE id = ?2 AND {0} IS NOT ?1", name, SQL_NOW),
      ids, [&](sqlite::Statement& st, std::int64_t id) { st.bind(1, cell).bind(2, id); });
}

Result<std::int64_t> set_tracking_consent(CampaignDoc& doc, const records::Target& target,
                                          std::optional<bool> consent) {
  auto ids = TRY(selection_ids(doc, target));
  const auto v = consent_value(consent);
  return edit_small_key(doc, SmallKey::consent, v, [&] {
    return update_each_row(doc,
                       fmt::format("UPDATE recipients SET tracking_consent = ?1, updated_at = {} WHERE id = ?2 AND "
                                   "tracking_consent IS NOT ?1",
                                   SQL_NOW),
                       ids, [&](sqlite::Statement& st, std::int64_t id) { st.bind(1, v).bind(2, id); });
  });
}

Result<std::int64_t> set_highlight(CampaignDoc& doc, const records::Target& target, std::optional<std::int64_t> code) {
  if (code && (*code < 1 || *code > 10)) return std::unexpected(cmd_error("Couleur de surlignage inconnue."));
  auto ids = TRY(selection_ids(doc, target));
  TRY(edit_small_key(doc, SmallKey::highlight, code, [&] {
    return update_each_row(doc, "UPDATE recipients SET highlight = ?1 WHERE id = ?2", ids,
                       [&](sqlite::Statement& st, std::int64_t id) { st.bind(1, code).bind(2, id); });
  }));
  return static_cast<std::int64_t>(ids.size());
}

namespace {

// The listed rows deleted in one transaction: one by one (each logged by the trigger) when they
// are few, in bulk when they are many. The number of rows deleted.
Result<std::int64_t> delete_listed(CampaignDoc& doc, const std::vector<std::int64_t>& ids) {
  if (ids.size() <= bulk_delete_threshold)
    return update_each_row(doc, "DELETE FROM recipients WHERE id = ?1", ids,
                       [](sqlite::Statement& st, std::int64_t id) { st.bind(1, id); });
  const std::size_t mark = gone_rows_mark(doc);
  auto deleted = [&]() -> sqlite::DbResult<std::int64_t> {
    auto tx = TRY(sqlite::Transaction::begin(doc.conn));
    auto n = TRY(delete_ids_in_bulk(doc.conn, ids));
    TRY(tx.commit());
    return n;
  }();
  if (deleted) confirm_gone_rows(doc, mark);
  return store::db(std::move(deleted));
}

}  // namespace

Result<std::int64_t> delete_rows(CampaignDoc& doc, const records::Target& target) {
  auto ids = TRY(selection_ids(doc, target));
  TRY(delete_from_copy(doc, ids, [&] { return delete_listed(doc, ids); }));
  std::unordered_set<std::int64_t> gone(ids.begin(), ids.end());
  std::erase_if(doc.view_ids.edit(), [&](std::int64_t id) { return gone.contains(id); });
  return static_cast<std::int64_t>(gone.size());
}

Result<std::vector<std::int64_t>> duplicate_rows(CampaignDoc& doc, const records::Target& target) {
  auto ids = TRY(selection_ids(doc, target));
  auto columns = TRY(list_columns(doc.conn));
  const std::string cols = user_column_list(columns);
  const std::string sql = fmt::format(
      "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, highlight, source, tracking_consent, "
      "created_at, updated_at{0}) SELECT ?1, email, email_key, domain, syntax_ok, highlight, source, tracking_consent, "
      "{1}, {1}{0} FROM recipients WHERE id = ?2",
      cols, SQL_NOW);
  auto tx = TRY(store::db(sqlite::Transaction::begin(doc.conn)));
  auto st = TRY(store::db(doc.conn.prepare(sql)));
  std::vector<std::int64_t> added;
  for (auto id : ids) {
    st.reset();
    st.bind(1, new_token()).bind(2, id);
    TRY(store::db(st.run()));
    if (doc.conn.changes() == 1) added.push_back(doc.conn.last_insert_rowid());
  }
  TRY(store::db(tx.commit()));
  auto& view = doc.view_ids.edit();
  view.insert(view.end(), added.begin(), added.end());
  return added;
}

Result<std::int64_t> purge_rows(CampaignDoc& doc, std::string_view state) {
  // The kept states name the rows at once; the state query stays for files whose states we cannot
  // compute ourselves.
  auto states = TRY(doc_row_states(doc));
  std::int64_t deleted = 0;
  if (states) {
    // The state named once, then compared by value over the rows; an unknown name matches none.
    std::optional<RowState> wanted;
    for (auto s = std::uint8_t(RowState::ok); s <= std::uint8_t(RowState::filtered); ++s)
      if (state_name(RowState(s)) == state) wanted = RowState(s);
    std::vector<std::int64_t> doomed;
    for (std::size_t i = 0; wanted && i < states->ids.size(); ++i)
      if (states->states[i] == *wanted) doomed.push_back(states->ids[i]);
    if (!doomed.empty()) deleted = TRY(delete_listed(doc, doomed));
  } else {
    TRY(store::db(doc.conn.run(
            fmt::format("DELETE FROM recipients WHERE id IN (SELECT id FROM ({}) WHERE state = ?1)", STATE_QUERY),
            state)));
    deleted = doc.conn.changes();
  }
  TRY(refresh_view_ids(doc));
  return deleted;
}

Result<std::int64_t> anonymize_campaign(CampaignDoc& doc) {
  auto tx = TRY(store::db(sqlite::Transaction::begin(doc.conn)));
  TRY(store::db(doc.conn.run("DELETE FROM recipients")));
  const std::int64_t deleted = doc.conn.changes();
  for (const char* sql : {"UPDATE sending_recipients SET email = ''", "UPDATE events SET tool = NULL, os = NULL, country = NULL",
                          "DELETE FROM test_addresses",
                          "INSERT INTO meta (key, value) VALUES ('anonymized_at', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value"})
    TRY(store::db(doc.conn.run(sql)));
  TRY(store::db(tx.commit()));
  TRY(refresh_view_ids(doc));
  return deleted;
}

}  // namespace ruvarivedo::store
