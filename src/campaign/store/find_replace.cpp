/*
 * Replaces text in the address and columns of the rows a target selects, or only counts the
 * changes when `apply` is false. replace_in_rows lists the fields, prepares the search (a PCRE2
 * pattern, or a lower-cased text for whole cells), then takes the ids chunk by chunk: it reads the
 * rows, gathers the changes and writes them. One transaction spans all the chunks, so an error in
 * a late chunk also leaves the earlier ones uncommitted.
 */
#include "campaign/store/find_replace.hpp"

#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "campaign/store/columns.hpp"
#include "campaign/store/email_address.hpp"
#include "campaign/store/grid_view.hpp"
#include "campaign/store/state_sql.hpp"
#include "campaign/store/unicode_text.hpp"
#include "i18n/text.hpp"

#ifndef PCRE2_CODE_UNIT_WIDTH
// Must come before pcre2.h: it makes the unsuffixed pcre2_ names stand for the 8-bit functions,
// which take UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

namespace ruvarivedo::store {
namespace {

std::unexpected<CmdError> db_error(const sqlite::Error& e) { return std::unexpected(campaign_file_error(e)); }

// PCRE2 objects must be released by the library's own calls; these deleters let unique_ptr do it
// on every return path.
struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// The text to find, every character standing for itself.
struct Search {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  // Each pcre2_match call overwrites these match positions, so one Search cannot serve two matches
  // at the same time.
  std::unique_ptr<pcre2_match_data, MatchDeleter> match;
};

Result<Search> compile_search(const std::string& find, bool match_case) {
  // Caseless UTF matching folds Unicode case; cells that are not valid UTF-8 are still searched.
  uint32_t options = PCRE2_LITERAL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (!match_case) options |= PCRE2_CASELESS;
  int err = 0;
  PCRE2_SIZE offset = 0;
  Search s;
  s.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(find.data()), find.size(), options, &err, &offset, nullptr));
  // The text to find must itself be valid UTF-8: the tolerance for invalid bytes covers only the
  // searched cells. A refused text ends here with PCRE2's own message.
  if (!s.code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    return fail(reinterpret_cast<const char*>(buf));
  }
  s.match.reset(pcre2_match_data_create_from_pattern(s.code.get(), nullptr));
  return s;
}

// T with every match replaced, left to right; none when nothing matched.
std::optional<std::string> replace_all(Search& s, std::string_view text, std::string_view replacement) {
  std::string out;
  // `at` is where the next match may begin, `copied` the end of the source text already dealt
  // with. With "X" replaced by "--" in "aXbX", the match at 1 writes "a--" and sets both to 2, the
  // match at 3 writes "b--", and the result is "a--b--".
  PCRE2_SIZE at = 0, copied = 0;
  bool any = false;
  while (at <= text.size()) {
    int rc = pcre2_match(s.code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, s.match.get(),
                         nullptr);
    // No match and a matching error both come back negative, and both end the scan.
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.match.get());
    out.append(text.substr(copied, ov[0] - copied));
    out.append(replacement);  // inserted as it is: no group references, no escapes
    copied = ov[1];
    any = true;
    // Going on from the end of the match keeps matches from overlapping: "aa" is found once in
    // "aaa". The extra byte would keep an empty match from being found at the same place forever.
    at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
  }
  if (!any) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

struct SearchedField {
  std::optional<std::int64_t> column;  // none: the address
  std::string expression;
};

struct Change {
  std::int64_t id;
  // An index into the list of searched fields, not a column id.
  std::size_t field;
  std::string value;
};

}  // namespace

Result<records::ReplaceResult> replace_in_rows(CampaignDoc& doc, const records::Target& target,
                                               const records::Replace& spec, bool apply) {
  // An empty text is accepted for whole cells only, where it matches the empty cells and so fills
  // them in. COALESCE below makes a NULL cell count as empty too.
  if (spec.find.empty() && !spec.wholeCell) return std::unexpected(cmd_error("Indiquez le texte à rechercher."));

  std::vector<SearchedField> fields;
  if (!spec.field) {
    auto columns = list_columns(doc.conn);
    if (!columns) return std::unexpected(columns.error());
    fields.push_back({std::nullopt, "email"});
    for (const auto& c : *columns) fields.push_back({c.id, fmt::format("COALESCE({}, '')", quoted_column(c.id))});
  } else if (std::holds_alternative<records::FieldEmail>(*spec.field)) {
    fields.push_back({std::nullopt, "email"});
  } else {
    auto column = find_column(doc.conn, std::get<records::FieldColumn>(*spec.field).id);
    if (!column) return std::unexpected(column.error());
    fields.push_back({column->id, fmt::format("COALESCE({}, '')", quoted_column(column->id))});
  }

  std::optional<Search> search;
  std::string find_lower;
  if (spec.wholeCell) {
    // Lower-cased once here, then compared with each lower-cased cell unless matchCase is set.
    find_lower = unicode_lower(spec.find);
  } else {
    auto compiled = compile_search(spec.find, spec.matchCase);
    if (!compiled) return std::unexpected(compiled.error());
    search = std::move(*compiled);
  }

  auto ids = selection_ids(doc, target);
  if (!ids) return std::unexpected(ids.error());

  auto tx = sqlite::Transaction::begin(doc.conn);
  if (!tx) return db_error(tx.error());
  // The key, the domain and the syntax flag are all computed from the address, so they are written
  // with it in one statement and cannot drift apart from it.
  auto address_update = doc.conn.prepare(fmt::format(
      "UPDATE recipients SET email = ?1, email_key = ?2, domain = ?3, syntax_ok = ?4, updated_at = {} WHERE id = ?5",
      SQL_NOW));
  if (!address_update) return db_error(address_update.error());
  // One statement per column, prepared at the first change in that column and reused for the later
  // chunks.
  std::map<std::int64_t, sqlite::Statement> column_updates;

  std::string select_head = "SELECT id";
  // Field f is read back as result column f + 1, after the id at 0: the order here must stay that
  // of `fields`.
  for (const auto& f : fields) select_head += ", " + f.expression;
  select_head += " FROM recipients WHERE id IN (";

  records::ReplaceResult result;
  std::vector<Change> changes;
  // The chunk size bounds both the parameters of the IN list and the changes held in memory at
  // once.
  for (std::size_t from = 0; from < ids->size(); from += replace_chunk_size) {
    const std::size_t n = std::min(replace_chunk_size, ids->size() - from);
    std::string sql = select_head;
    for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
    sql += ")";
    auto st = doc.conn.prepare(sql, true);
    if (!st) return db_error(st.error());
    for (std::size_t i = 0; i < n; ++i) st->bind(static_cast<int>(i + 1), (*ids)[from + i]);
    // Changes are written only after the chunk's SELECT has run to its end, so no row is updated
    // while the statement is still reading the table.
    changes.clear();
    for (;;) {
      auto row = st->step();
      if (!row) return db_error(row.error());
      if (!*row) break;
      const std::int64_t id = st->int64(0);
      bool row_changed = false;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        std::string_view cell = st->text_view(static_cast<int>(f + 1));
        std::optional<std::string> value;
        if (spec.wholeCell) {
          bool equal = spec.matchCase ? cell == spec.find : unicode_lower(cell) == find_lower;
          // A cell that already reads as the replacement is neither counted nor rewritten.
          // Replacing "paris" with "Paris" without matchCase changes "PARIS" but leaves "Paris"
          // alone.
          if (equal && cell != spec.replace) value = spec.replace;
        } else {
          value = replace_all(*search, cell, spec.replace);
          if (value && *value == cell) value.reset();
        }
        if (!value) continue;
        ++result.cells;
        row_changed = true;
        changes.push_back(Change{id, f, std::move(*value)});
      }
      // A row counts once however many of its cells change: two changed fields add 2 to `cells`
      // and 1 to `rows`.
      if (row_changed) ++result.rows;
    }
    if (!apply) continue;
    for (auto& c : changes) {
      const SearchedField& field = fields[c.field];
      if (!field.column) {
        auto& up = *address_update;
        // SQLite refuses new bindings on a statement that has run until it is reset.
        up.reset();
        up.bind(1, c.value).bind(2, email_key(c.value)).bind(3, email_domain(c.value));
        up.bind(4, !check_email_syntax(c.value).has_value()).bind(5, c.id);
        if (auto r = up.run(); !r) return db_error(r.error());
        continue;
      }
      auto it = column_updates.find(*field.column);
      if (it == column_updates.end()) {
        auto prepared = doc.conn.prepare(fmt::format("UPDATE recipients SET {} = ?1, updated_at = {} WHERE id = ?2",
                                                     quoted_column(*field.column), SQL_NOW));
        if (!prepared) return db_error(prepared.error());
        it = column_updates.emplace(*field.column, std::move(*prepared)).first;
      }
      auto& up = it->second;
      up.reset();
      // An emptied cell is stored as NULL rather than as an empty text.
      if (c.value.empty())
        up.bind(1, nullptr);
      else
        up.bind(1, c.value);
      up.bind(2, c.id);
      if (auto r = up.run(); !r) return db_error(r.error());
    }
  }
  if (apply) {
    if (auto r = tx->commit(); !r) return db_error(r.error());
  }
  // A preview leaves the transaction to roll back: nothing was written.
  return result;
}

}  // namespace ruvarivedo::store
