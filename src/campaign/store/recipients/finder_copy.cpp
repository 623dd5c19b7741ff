#include "campaign/store/recipients/finder_copy.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/huge_pages.hpp"
#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/tracking_keys.hpp"
#include "platform/usable_cpus.hpp"

namespace ruvarivedo::store {
namespace {

using Ids = std::vector<std::int64_t>;
using Places = std::vector<std::uint32_t>;

// A list of `n` ids to write over: the spare list the opening's tracking reading made ready, when
// it is long enough and not over four times longer (it is kept as the view), else a new one.
Ids list_to_fill(std::size_t n, Ids* spare) {
  if (spare && spare->size() >= n && n >= spare->size() / 4) {
    Ids ids = std::exchange(*spare, Ids());
    ids.resize(n);  // shorter: nothing is written
    return ids;
  }
  return ids_on_huge_pages(n);
}

std::size_t threads_for(std::size_t rows) {
  return rows < static_cast<std::size_t>(parts_from_rows) ? 1 : std::clamp<std::size_t>(platform::usable_cpus(), 1, 8);
}

enum class TextMode { contains, starts, exact };
enum class Op { contains, not_contains, equals, not_equals, starts, not_starts, ends, not_ends, empty, not_empty };

TextMode text_mode(std::string_view mode) {
  if (mode == "exact") return TextMode::exact;
  if (mode == "starts") return TextMode::starts;
  return TextMode::contains;
}

std::optional<Op> rule_op(std::string_view op) {
  static constexpr std::array<std::pair<std::string_view, Op>, 10> ops{{{"contains", Op::contains},
                                                                       {"not_contains", Op::not_contains},
                                                                       {"equals", Op::equals},
                                                                       {"not_equals", Op::not_equals},
                                                                       {"starts", Op::starts},
                                                                       {"not_starts", Op::not_starts},
                                                                       {"ends", Op::ends},
                                                                       {"not_ends", Op::not_ends},
                                                                       {"empty", Op::empty},
                                                                       {"not_empty", Op::not_empty}}};
  for (const auto& [name, o] : ops)
    if (name == op) return o;
  return std::nullopt;
}

bool holds_text(std::string_view cell, const std::string& needle) {
  return cell.size() >= needle.size() && memmem(cell.data(), cell.size(), needle.data(), needle.size()) != nullptr;
}

bool text_test(TextMode mode, std::string_view cell, const std::string& needle) {
  switch (mode) {
    case TextMode::exact: return cell == needle;
    case TextMode::starts: return cell.starts_with(needle);
    case TextMode::contains: break;
  }
  return holds_text(cell, needle);
}

// The folded cell against a rule. The fold keeps spaces and turns nothing else into one, so a
// cell that trim() empties folds to spaces only.
bool rule_test(Op op, std::string_view cell, const std::string& v) {
  switch (op) {
    case Op::contains: return holds_text(cell, v);
    case Op::not_contains: return !holds_text(cell, v);
    case Op::equals: return cell == v;
    case Op::not_equals: return cell != v;
    case Op::starts: return cell.starts_with(v);
    case Op::not_starts: return !cell.starts_with(v);
    case Op::ends: return cell.ends_with(v);
    case Op::not_ends: return !cell.ends_with(v);
    case Op::empty: return cell.find_first_not_of(' ') == std::string_view::npos;
    case Op::not_empty: return cell.find_first_not_of(' ') != std::string_view::npos;
  }
  return false;
}

// The cell index that stands for the row's stored domain, kept beside its cells.
constexpr std::size_t domain_cell = static_cast<std::size_t>(-1);

struct RuleTest {
  std::size_t cell;  // 0: the address; k: the k-th column; domain_cell: the domain
  Op op;
  std::string value;
};

enum class Answer { yes, no, unsure };

// The finder's tests on the cells of one row: its text and its rules.
struct CellTests {
  std::string needle;                // empty: no text
  std::optional<std::size_t> field;  // none: every cell
  TextMode mode = TextMode::contains;
  std::vector<RuleTest> rules;
  bool any = false;
  std::size_t cells = 0;  // the address and every column
  // The text is sought in the stored domain: whether each of the distinct domains holds it, by number.
  bool in_domain = false;
  std::vector<std::uint8_t> domain_holds;
  const KeyTexts* domains = nullptr;
  bool uses_cells = false, uses_domain = false;

  bool empty() const { return needle.empty() && rules.empty(); }

  // Whether the needle begins one of the cells (and, exactly, ends it too), the cells of the
  // haystack being the row's own.
  bool at_cell_start(std::string_view hay) const {
    for (std::size_t from = 0;;) {
      const void* hit = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
      if (!hit) return false;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data());
      const std::size_t end = at + needle.size();
      if ((at == 0 || hay[at - 1] == '\x01') &&
          (mode == TextMode::starts || end == hay.size() || hay[end] == '\x01'))
        return true;
      // The next start of a cell: a needle inside this cell cannot begin another.
      const auto sep = hay.find('\x01', at);
      if (sep == std::string_view::npos) return false;
      from = sep + 1;
      if (from > hay.size()) return false;
    }
  }

  // What the tests read, and the text sought in each distinct domain, once before the rows.
  void prepare(const KeyTexts& texts) {
    domains = &texts;
    uses_cells = !needle.empty() && !in_domain;
    uses_domain = !needle.empty() && in_domain;
    for (const auto& r : rules) (r.cell == domain_cell ? uses_domain : uses_cells) = true;
    if (!in_domain) return;
    domain_holds.assign(texts.size(), 0);
    for (std::size_t n = 1; n < texts.size(); ++n)
      domain_holds[n] = text_test(mode, texts.text(static_cast<std::uint32_t>(n)), needle);
  }

  // A row whose copy can match nothing (a cell that is not UTF-8) or whose cells hold the
  // separator itself, or whose domain the fold cannot tell, cannot be told apart here: the table
  // answers for it.
  Answer test(std::string_view hay, std::vector<std::string_view>& cell, std::uint32_t domain) const {
    if (uses_domain && domain == 0) return Answer::unsure;
    if (in_domain && !domain_holds[domain]) return Answer::no;
    if (uses_cells) {
      if (hay.empty()) return Answer::unsure;
      // A needle without the separator found in the joined cells lies inside one of them; one
      // found nowhere in them is in none, whatever the mode or the field.
      if (!needle.empty() && !in_domain) {
        if (!holds_text(hay, needle)) return Answer::no;
        if (rules.empty() && !field) {
          if (mode == TextMode::contains) return Answer::yes;
          if (static_cast<std::size_t>(std::count(hay.begin(), hay.end(), '\x01')) + 1 != cells) return Answer::unsure;
          return at_cell_start(hay) ? Answer::yes : Answer::no;
        }
      }
      split_haystack(hay, cell);
      if (cell.size() != cells) return Answer::unsure;
    }
    if (!needle.empty() && !in_domain) {
      bool found = false;
      if (field) {
        found = text_test(mode, cell[*field], needle);
      } else {
        for (const auto c : cell)
          if (text_test(mode, c, needle)) {
            found = true;
            break;
          }
      }
      if (!found) return Answer::no;
    }
    if (!rules.empty()) {
      bool met = !any;
      for (const auto& r : rules) {
        const bool ok = rule_test(r.op, r.cell == domain_cell ? std::string_view(domains->text(domain)) : cell[r.cell], r.value);
        if (any && ok) {
          met = true;
          break;
        }
        if (!any && !ok) {
          met = false;
          break;
        }
      }
      if (!met) return Answer::no;
    }
    return Answer::yes;
  }
};

// The rows among `ids` (ascending) that meet the conditions on the table, in batches of ids.
Result<Ids> table_rows_among(sqlite::Connection& conn, const Ids& ids, const std::vector<std::string>& conditions,
                             const SqlValues& values) {
  Ids out;
  constexpr std::size_t batch = 500;
  for (std::size_t from = 0; from < ids.size(); from += batch) {
    const std::size_t to = std::min(ids.size(), from + batch);
    SqlValues bound = values;
    std::vector<std::string> phs;
    for (std::size_t i = from; i < to; ++i) {
      bound.emplace_back(ids[i]);
      phs.push_back(fmt::format("?{}", bound.size()));
    }
    auto conds = conditions;
    conds.push_back(fmt::format("r.id IN ({})", sqlite::join_sql(phs, ", ")));
    auto st = TRY(store::db(conn.prepare(
        fmt::format("SELECT r.id FROM recipients r WHERE {} ORDER BY r.id", sqlite::join_sql(conds, " AND ")))));
    bind_values(st, bound);
    for (;;) {
      auto row = TRY(store::db(st.step()));
      if (!row) break;
      out.push_back(st.int64(0));
    }
  }
  return out;
}

// Every row that meets the conditions on the table, ascending.
Result<Ids> table_rows(sqlite::Connection& conn, const std::vector<std::string>& conditions, const SqlValues& values) {
  auto st = TRY(store::db(conn.prepare(
      fmt::format("SELECT r.id FROM recipients r WHERE {} ORDER BY r.id", sqlite::join_sql(conditions, " AND ")))));
  bind_values(st, values);
  Ids out;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    out.push_back(st.int64(0));
  }
  return out;
}

// The state code of each of the copy's rows; empty when the states are not those rows.
std::vector<std::uint8_t> states_by_place(const SearchCopy& copy, const RowStates& states) {
  if (states.ids != copy.ids) return {};
  std::vector<std::uint8_t> out(states.states.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(states.states[i]);
  return out;
}

// The codes of the states named: bit k for the state of code k.
std::uint32_t state_mask(const std::vector<std::string>& names) {
  std::uint32_t mask = 0;
  for (const auto& n : names)
    for (std::uint8_t code = 1; code <= static_cast<std::uint8_t>(RowState::filtered); ++code)
      if (state_name(static_cast<RowState>(code)) == n) mask |= 1u << code;
  return mask;
}

// The cell a finder's field names in the copy's haystacks: 0 for the address, k for the k-th
// column, domain_cell for the domain; none for a column no longer there.
std::optional<std::size_t> finder_cell(std::string_view field, const std::vector<Column>& columns) {
  if (field == "email") return 0;
  if (field == "domain") return domain_cell;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (field == column_sql_name(columns[i].id)) return i + 1;
  return std::nullopt;
}

bool holds_cell_separator(std::string_view s) { return s.find('\x01') != std::string_view::npos; }

// What the copy does not hold goes to the table, as a finder of its own: the finder less what the
// copy always answers itself, so that a criterion it knows nothing of is still asked of the table.
// The steps below take from it what they answer from the copy's keys.
Finder finder_table_share(const Finder& f) {
  Finder rest = f;
  rest.text.clear();
  rest.field.reset();
  rest.highlights.clear();
  rest.highlightNone = false;
  rest.rules.clear();
  rest.any = false;
  rest.states.clear();
  rest.consent.clear();
  return rest;
}

// The finder's text and rules as tests on the copy's cells; none when the copy cannot hold the
// text. Rules the copy cannot test go to the table, all of them.
std::optional<CellTests> finder_cell_tests(const Finder& f, const std::vector<Column>& columns, Finder& rest) {
  CellTests tests;
  tests.cells = columns.size() + 1;
  tests.mode = text_mode(f.mode);
  if (auto needle = fold_search_text(f.text); !needle.empty()) {
    if (holds_cell_separator(needle)) return std::nullopt;
    if (f.field) tests.field = finder_cell(*f.field, columns);
    if (tests.field == domain_cell) {
      tests.field.reset();
      tests.in_domain = true;
    }
    tests.needle = std::move(needle);
  }
  tests.any = f.any;
  for (const auto& rule : f.rules) {
    if (!field_sql(rule.field, columns)) continue;  // a deleted column: left out
    const auto op = rule_op(rule.op);
    std::string v;
    if (op != Op::empty && op != Op::not_empty) {
      v = fold_search_text(rule.value);
      if (v.empty()) continue;
    }
    const auto cell = finder_cell(rule.field, columns);
    if (!cell || !op || holds_cell_separator(v)) {
      tests.rules.clear();
      rest.rules = f.rules;
      rest.any = f.any;
      break;
    }
    tests.rules.push_back(RuleTest{*cell, *op, std::move(v)});
  }
  return tests;
}

struct KeyReaction {
  std::uint8_t bits;  // any of them: the row reacted so
  bool positive;
};

// Its values are what a row's walk multiplies its kept bit by (RowWalk::code).
enum class DomainVerdict : std::uint8_t { not_listed = 0, listed = 1, to_ask = 2 };

// The finder's criteria answered from the keys beside the copy, by place in its rows.
struct KeyCriteria {
  bool sent_known = false;
  bool sent_by_keys = false;
  // Before the sent dates are numbered: whether each row is sent, from the opening's marks and
  // resets and the sendings' results.
  std::vector<std::uint8_t> sent_at;
  bool may_tell_sent = false;  // those may be made
  std::vector<std::uint8_t> results_at, reactions_at;
  std::array<bool, 128> in_results{};
  std::vector<KeyReaction> reactions;
  std::vector<DomainVerdict> domain_verdict;
  std::array<bool, 256> colours{};
  bool by_colour = false;
  std::optional<std::uint8_t> view_colour;
  std::uint32_t consent = 0;  // bit 0: unknown, 1: yes, 2: no, as the keys code them
  std::vector<std::uint8_t> state_at;
  bool by_state = false;
  std::uint32_t view_states = 0, finder_states = 0;
  std::string quick;
};

// The results segment from the rows' bytes of results.
Result<void> results_from_keys(CampaignDoc& doc, const Finder& f, const SearchCopy& copy, Finder& rest, KeyCriteria& by) {
  if (f.results)
    if (const auto bytes = segment_bytes(f.results->segment))
      if (const auto* k = TRY(tracking_keys(doc, f.results->sending))) {
        by.results_at = k->of_rows(copy.ids);
        by.in_results = *bytes;
        rest.results.reset();
      }
  return {};
}

// The reactions from the rows' bytes of events.
Result<void> reactions_from_keys(CampaignDoc& doc, const SearchCopy& copy, Finder& rest, KeyCriteria& by) {
  // Not reacted means sent without reacting: the negative form wants the sent dates.
  const std::pair<std::optional<bool>*, std::uint8_t> asked[] = {
      {&rest.opened, tracked::opened | tracked::clicked},
      {&rest.clicked, tracked::clicked},
      {&rest.unsubscribed, tracked::unsubscribed}};
  const TrackingKeys* k = nullptr;
  for (const auto& [want, bits] : asked) {
    if (!*want || (!**want && !by.sent_known && !by.may_tell_sent)) continue;
    if (!k) k = TRY(tracking_keys(doc, std::nullopt));
    if (!k) break;
    if (!**want && !by.sent_known && by.sent_at.empty()) {
      by.sent_at = sent_at_opening(copy, k->sent_by_rows(copy.ids));
      if (by.sent_at.empty()) {
        by.may_tell_sent = false;
        continue;
      }
    }
    by.reactions.push_back(KeyReaction{bits, **want});
    want->reset();
  }
  if (!by.reactions.empty()) by.reactions_at = k->of_rows(copy.ids);
  return {};
}

// The list of domains, compared as stored, against each distinct folded domain: a number whose
// texts all were their own fold is in the list exactly when its text is; one folded from
// another text, or none the fold can tell (0), is asked of the table for its rows.
std::vector<DomainVerdict> domain_verdicts(const std::vector<std::string>& domains, const KeyTexts& texts) {
  std::vector<DomainVerdict> verdict(texts.size(), DomainVerdict::not_listed);
  verdict[0] = DomainVerdict::to_ask;
  std::string folded;
  for (const auto& d : domains) {
    folded.clear();
    if (!append_search_cell(folded, d)) continue;  // then only a domain the fold cannot tell is it
    const auto num = texts.find(folded);
    if (!num) continue;
    if (texts.unlike(*num)) verdict[*num] = DomainVerdict::to_ask;
    else if (folded == d) verdict[*num] = DomainVerdict::listed;
  }
  return verdict;
}

// Colours: bit k for the code k, bit 0 for none; and the consents named.
void colours_and_consent(const Finder& f, KeyCriteria& by) {
  by.by_colour = !f.highlights.empty() || f.highlightNone;
  for (auto code : f.highlights)
    if (code >= 1 && code <= 255) by.colours[static_cast<std::size_t>(code)] = true;
  if (f.highlightNone) by.colours[0] = true;
  for (const auto& c : f.consent) {
    if (c == "yes") by.consent |= 2;
    else if (c == "no") by.consent |= 4;
    else if (c == "unknown") by.consent |= 1;
  }
}

// The rows' kept states when the view or the finder asks for them; false when they are not the
// copy's rows.
bool states_from_kept(const records::ViewSpec& view, const Finder& f, const SearchCopy& copy, const RowStates* states,
                      KeyCriteria& by) {
  by.by_state = view.state || !f.states.empty();
  if (by.by_state) {
    if (!states) return false;
    by.state_at = states_by_place(copy, *states);
    if (by.state_at.size() != copy.ids.size()) return false;
  }
  by.view_states = view.state ? state_mask({*view.state}) : 0;
  by.finder_states = state_mask(f.states);
  return true;
}

// The places of the copy's rows the criteria keep, and of those the copy cannot tell, one list
// for each part of the rows.
struct CopyPlaces {
  std::vector<Places> kept, unsure;
};

CopyPlaces places_in_copy(const SearchCopy& copy, const records::ViewSpec& view, const Finder& f, const CellTests& tests,
                          const KeyCriteria& by) {
  const SmallKeys& keys = copy.small;
  const std::size_t n = copy.ids.size();
  const std::size_t threads = threads_for(n);
  CopyPlaces out{std::vector<Places>(threads), std::vector<Places>(threads)};
  in_parts(n, threads, [&](std::size_t t, std::size_t from, std::size_t to) {
    std::vector<std::string_view> cells;
    cells.reserve(tests.cells);
    auto& yes = out.kept[t];
    auto& ask = out.unsure[t];
    for (std::size_t p = from; p < to; ++p) {
      if (by.view_colour && keys.highlight[p] != *by.view_colour) continue;
      if (by.by_colour && !by.colours[keys.highlight[p]]) continue;
      if (by.consent && !(by.consent >> keys.consent[p] & 1u)) continue;
      if (by.sent_by_keys && (keys.sent[p] != 0) != *f.sent) continue;
      if (!by.results_at.empty() && !by.in_results[by.results_at[p]]) continue;
      if (!by.reactions.empty()) {
        bool met = true;
        for (const auto& r : by.reactions)
          if ((by.reactions_at[p] & r.bits) ? !r.positive
                                            : (r.positive || (by.sent_at.empty() ? keys.sent[p] == 0 : !by.sent_at[p]))) {
            met = false;
            break;
          }
        if (!met) continue;
      }
      bool doubt = false;
      if (!by.domain_verdict.empty()) {
        const auto v = by.domain_verdict[keys.domain[p]];
        if (v == DomainVerdict::not_listed) continue;
        doubt = v == DomainVerdict::to_ask;
      }
      if (by.by_state) {
        const auto bit = 1u << by.state_at[p];
        if (view.state && !(by.view_states & bit)) continue;
        if (!f.states.empty() && !(by.finder_states & bit)) continue;
      }
      const std::string_view hay(copy.text.data() + copy.at[p], copy.size[p]);
      if (!by.quick.empty() && !holds_text(hay, by.quick)) continue;
      if (!tests.empty()) {
        const auto answer = tests.test(hay, cells, keys.domain[p]);
        if (answer == Answer::no) continue;
        doubt = doubt || answer == Answer::unsure;
      }
      (doubt ? ask : yes).push_back(static_cast<std::uint32_t>(p));
    }
  });
  return out;
}

Ids ids_at_places(const SearchCopy& copy, const std::vector<Places>& parts) {
  Ids ids;
  for (const auto& part : parts)
    for (auto p : part) ids.push_back(copy.ids[p]);
  return ids;
}

// The rows the copy cannot tell: the finder's text, rules and domains asked of the table for them
// alone, and those that meet them merged into `ids`.
Result<void> add_doubtful_rows(sqlite::Connection& conn, const Finder& f, const std::vector<Column>& columns,
                               const CellTests& tests, bool by_domains, const Ids& doubtful, Ids& ids) {
  Finder cells_only;
  cells_only.mode = f.mode;
  if (!tests.needle.empty()) {
    cells_only.text = f.text;
    cells_only.field = f.field;
  }
  if (!tests.rules.empty()) {
    cells_only.rules = f.rules;
    cells_only.any = f.any;
  }
  if (by_domains) cells_only.domains = f.domains;
  std::vector<std::string> conditions;
  SqlValues values;
  TRY(recipient_search_sql(cells_only, columns, conditions, values));
  auto met = TRY(table_rows_among(conn, doubtful, conditions, values));
  Ids merged;
  merged.reserve(ids.size() + met.size());
  std::merge(ids.begin(), ids.end(), met.begin(), met.end(), std::back_inserter(merged));
  ids = std::move(merged);
  return {};
}

// The rows among `ids` (ascending) that meet what the copy left to the table.
Result<Ids> rows_meeting_rest(sqlite::Connection& conn, const Finder& rest, const std::vector<Column>& columns, Ids ids) {
  std::vector<std::string> conditions;
  SqlValues values;
  TRY(recipient_search_sql(rest, columns, conditions, values));
  if (conditions.empty() || ids.empty()) return ids;
  // Few rows left: each looked up by id; else one pass over the table.
  if (ids.size() <= 20000) return table_rows_among(conn, ids, conditions, values);
  auto all = TRY(table_rows(conn, conditions, values));
  Ids both;
  std::set_intersection(ids.begin(), ids.end(), all.begin(), all.end(), std::back_inserter(both));
  return both;
}

// A finder on results, reactions and domains alone, with nothing else in the view: the rows'
// bytes, the list's ids and what the opening read of the rows answer it, without the copy of the
// cells the opening may still be reading.
bool on_keys_alone(const records::ViewSpec& view, const Finder& f) {
  return fold_search_text(view.search).empty() && !view.state && !view.highlight && fold_search_text(f.text).empty() &&
         f.highlights.empty() && !f.highlightNone && f.rules.empty() && f.states.empty() && !f.sent &&
         f.consent.empty() && (f.results || f.opened || f.clicked || f.unsubscribed || !f.domains.empty());
}

// What a finder on keys alone reads of each row, by place: each list none when not asked for.
struct RowBytes {
  const std::uint8_t* results;
  const std::uint8_t* reactions;
  const std::uint8_t* sent;
  const std::uint32_t* domain;
  const std::uint8_t* keeps;      // by results byte << 8 | reactions byte << 1 | sent bit: kept or not
  const DomainVerdict* by_domain;  // by domain number
};

// One part of the rows walked: how many it keeps, and one past its last kept row and past its
// last row kept or asked of the table.
struct PartCount {
  std::size_t kept = 0, end_kept = 0, end_any = 0;
};

// The walk of a part of the rows for one set of lists, so that none is read that is not asked for
// and no row branches on what it reads.
template <bool results, bool reactions, bool sent, bool domains, bool gapless>
struct RowWalk {
  // 1: kept, 0: not, 2: its domain is asked of the table.
  static std::uint8_t code(const RowBytes& b, std::size_t p) {
    std::size_t key = 0;
    if constexpr (results) key |= std::size_t{b.results[p]} << 8;
    if constexpr (reactions) key |= std::size_t{b.reactions[p]} << 1;
    if constexpr (sent) key |= b.sent[p] != 0;
    const std::uint8_t kept = b.keeps[key];
    if constexpr (domains) return static_cast<std::uint8_t>(kept * static_cast<std::uint8_t>(b.by_domain[b.domain[p]]));
    return kept;
  }
  static PartCount count(const RowBytes& b, std::size_t from, std::size_t to) {
    PartCount c{0, from, from};
    // A sum alone: following the last kept row in the same loop made the compiler branch on every
    // row, mispredicted as often as kept and other rows alternate.
    for (std::size_t p = from; p < to; ++p) c.kept += code(b, p) == 1;
    // The ends, from the part's last row back: the first row found ends each.
    std::size_t p = to;
    while (p > from && code(b, p - 1) == 0) --p;
    c.end_any = p;
    while (p > from && code(b, p - 1) != 1) --p;
    c.end_kept = p;
    return c;
  }
  // Writes the part's kept rows from `out` on (room for `c.kept` of them): every row written, the
  // next one over it unless kept, up to its last kept row only, so that nothing is written past
  // its room. Its rows asked of the table go to `doubtful`.
  static void fill(const RowBytes& b, const Ids& all, const PartCount& c, std::size_t from, std::int64_t* out,
                   Ids& doubtful) {
    std::size_t kept = 0;
    // Ids without a gap are their place from the first one: the list of every row is not read.
    const std::int64_t first = all.empty() ? 0 : all.front();
    for (std::size_t p = from; p < c.end_kept; ++p) {
      const auto k = code(b, p);
      if constexpr (gapless) out[kept] = first + static_cast<std::int64_t>(p);
      else out[kept] = all[p];
      kept += k == 1;
      if constexpr (domains)
        if (k == 2) [[unlikely]]
          doubtful.push_back(all[p]);
    }
    if constexpr (domains)
      for (std::size_t p = c.end_kept; p < c.end_any; ++p)
        if (code(b, p) == 2) doubtful.push_back(all[p]);
  }
};

struct RowWalks {
  PartCount (*count)(const RowBytes&, std::size_t, std::size_t);
  void (*fill)(const RowBytes&, const Ids&, const PartCount&, std::size_t, std::int64_t*, Ids&);
};

template <std::size_t... which>
constexpr std::array<RowWalks, sizeof...(which)> row_walks(std::index_sequence<which...>) {
  return {RowWalks{
      RowWalk<(which & 8) != 0, (which & 4) != 0, (which & 2) != 0, (which & 1) != 0, (which & 16) != 0>::count,
      RowWalk<(which & 8) != 0, (which & 4) != 0, (which & 2) != 0, (which & 1) != 0, (which & 16) != 0>::fill}...};
}

// The rows of `all` kept, ascending, and those whose domain the table tells (`doubtful`): each
// part counted first, so that the list is made at its own size, then written in place, the parts
// side by side on the usable processors.
Ids walk_rows(const RowBytes& b, const Ids& all, Ids& doubtful, Ids* spare) {
  static constexpr auto walks = row_walks(std::make_index_sequence<32>());
  // Ascending and distinct: without a gap exactly when the last is as far from the first as the count.
  const bool gapless = !all.empty() && all.back() - all.front() == static_cast<std::int64_t>(all.size()) - 1;
  const RowWalks& w = walks[(gapless ? 16u : 0u) | (b.results ? 8u : 0u) | (b.reactions ? 4u : 0u) |
                            (b.sent ? 2u : 0u) | (b.domain ? 1u : 0u)];
  const std::size_t parts = threads_for(all.size());
  std::vector<PartCount> counted(parts);
  in_parts(all.size(), parts, [&](std::size_t t, std::size_t from, std::size_t to) { counted[t] = w.count(b, from, to); });
  std::vector<std::size_t> at(parts + 1, 0);
  for (std::size_t t = 0; t < parts; ++t) at[t + 1] = at[t] + counted[t].kept;
  Ids ids = list_to_fill(at[parts], spare);
  std::vector<Ids> doubts(parts);
  in_parts(all.size(), parts, [&](std::size_t t, std::size_t from, std::size_t) {
    w.fill(b, all, counted[t], from, ids.data() + at[t], doubts[t]);
  });
  for (const auto& d : doubts) doubtful.insert(doubtful.end(), d.begin(), d.end());
  return ids;
}

// The rows such a finder keeps, from the kept states' ids, the rows' bytes and, for a negative
// reaction or domains, the opening's keys; none when those are not there to use.
Result<std::optional<Ids>> rows_from_keys(CampaignDoc& doc, const Finder& f, const std::vector<Column>& columns) {
  using Out = std::optional<Ids>;
  const bool negative = (f.opened && !*f.opened) || (f.clicked && !*f.clicked) || (f.unsubscribed && !*f.unsubscribed);
  // Only while the copy's watch has seen no row change since they were read.
  const OpeningKeys* opening = nullptr;
  if (SearchCopy* copy = doc.search_copy.get(); copy && copy->opening) {
    const auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
    opening = opening_keys_hold(*copy, version.value_or(0));
  }
  if ((negative || !f.domains.empty()) && !opening) return Out{};
  // Stale bytes are read again in the background, as after any search, and that reading waited for.
  TRY(follow_tracking_keys(doc));
  Finder rest = finder_table_share(f);
  const TrackingKeys* results = nullptr;
  std::array<bool, 128> in_results{};
  if (f.results) {
    const auto bytes = segment_bytes(f.results->segment);
    if (!bytes) return Out{};
    results = TRY(tracking_keys(doc, f.results->sending));
    if (!results) return Out{};
    in_results = *bytes;
    rest.results.reset();
  }
  std::vector<KeyReaction> asked;  // each reaction asked for: one of its bits, and whether it is wanted
  const TrackingKeys* reacted = nullptr;
  for (const auto& [want, bits] : {std::pair{&rest.opened, tracked::opened | tracked::clicked},
                                   {&rest.clicked, tracked::clicked}, {&rest.unsubscribed, tracked::unsubscribed}}) {
    if (!*want) continue;
    if (!reacted) reacted = TRY(tracking_keys(doc, std::nullopt));
    if (!reacted) return Out{};
    asked.push_back(KeyReaction{static_cast<std::uint8_t>(bits), **want});
    want->reset();
  }
  const RowStates* states = TRY(current_row_states(doc));
  if (!states) return Out{};
  const Ids& all = states->ids;
  if (opening && opening->domain.size() != all.size()) return Out{};
  // The bytes by place in the rows: as the reading laid them on the opening's rows, or walked here.
  std::vector<std::uint8_t> walked_results, walked_reactions, walked_sent;
  const auto by_place = [&](const TrackingKeys& keys, std::vector<std::uint8_t>& walked) -> const std::uint8_t* {
    if (const auto* laid = keys.laid(opening, all.size(), false)) return laid->data();
    ++doc.state_cache->tracking->laid_here;
    return (walked = keys.of_rows(all)).data();
  };
  const std::uint8_t* results_at = results ? by_place(*results, walked_results) : nullptr;
  const std::uint8_t* reactions_at = reacted ? by_place(*reacted, walked_reactions) : nullptr;
  // Not reacted means sent without reacting.
  const std::uint8_t* sent = nullptr;
  if (negative) {
    if (const auto* laid = reacted->laid(opening, all.size(), true)) {
      sent = laid->data();
    } else {
      if (reacted->sent_by.size() != reacted->ids.size()) return Out{};
      ++doc.state_cache->tracking->laid_here;
      sent = (walked_sent = sent_of(opening->sent, all, reacted->ids, reacted->sent_by)).data();
    }
  }
  std::vector<DomainVerdict> verdict;
  if (!f.domains.empty()) {
    verdict = domain_verdicts(f.domains, opening->domain_texts);
    rest.domains.clear();
  }
  // Whether a row is kept, by its results byte, its reactions byte and whether it is sent: one
  // look-up a row in place of a test for each criterion.
  // The reactions and the sent mark are asked once for each of their 256 pairs, not for each results byte.
  std::array<bool, 256> reactions_keep{};
  for (std::size_t low = 0; low < reactions_keep.size(); ++low) {
    const auto reaction = static_cast<std::uint8_t>(low >> 1);
    const bool is_sent = (low & 1) != 0;
    reactions_keep[low] = std::ranges::none_of(asked, [&](const KeyReaction& r) {
      return (reaction & r.bits) ? !r.positive : (r.positive || !is_sent);
    });
  }
  std::vector<std::uint8_t> keeps(std::size_t{1} << 15);
  for (std::size_t key = 0; key < keeps.size(); ++key)
    keeps[key] = (!results || in_results[key >> 8]) && reactions_keep[key & 255];
  const RowBytes row_bytes{results_at, reactions_at, sent, verdict.empty() ? nullptr : opening->domain.data(),
                           keeps.data(), verdict.data()};
  Ids doubtful;  // the domain is asked of the table
  Ids* spare = doc.state_cache && doc.state_cache->tracking ? &doc.state_cache->tracking->spare : nullptr;
  Ids ids = walk_rows(row_bytes, all, doubtful, spare);
  if (!doubtful.empty()) {
    Finder by_domain;
    by_domain.mode = f.mode;
    by_domain.domains = f.domains;
    std::vector<std::string> conditions;
    SqlValues values;
    TRY(recipient_search_sql(by_domain, columns, conditions, values));
    const auto met = TRY(table_rows_among(doc.conn, doubtful, conditions, values));
    Ids merged;
    merged.reserve(ids.size() + met.size());
    std::merge(ids.begin(), ids.end(), met.begin(), met.end(), std::back_inserter(merged));
    ids = std::move(merged);
  }
  return Out{TRY(rows_meeting_rest(doc.conn, rest, columns, std::move(ids)))};
}

}  // namespace

namespace {

Result<std::optional<Ids>> rows_from_copy(CampaignDoc& doc, const records::ViewSpec& view, const RowStates* states);

records::ViewSpec unsorted(records::ViewSpec view) {
  view.sortBy.reset();
  view.sortAsc = true;
  return view;
}

}  // namespace

Result<std::shared_ptr<const Ids>> finder_rows_from_copy(CampaignDoc& doc, const records::ViewSpec& view,
                                                         const RowStates* states) {
  using Out = std::shared_ptr<const Ids>;
  if (!view.finder) return Out{};
  // Nothing written since on the working copy, by this connection or another: the same criteria
  // select the same rows.
  const auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  const std::int64_t changes = doc.conn.total_changes(), data_version = version.value_or(0);
  auto filters = unsorted(view);
  auto& kept = doc.finder_rows;
  if (kept && kept->changes == changes && kept->data_version == data_version && kept->filters == filters)
    return kept->ids;
  kept.reset();
  auto rows = TRY(rows_from_copy(doc, view, states));
  if (!rows) return Out{};
  auto ids = std::make_shared<const Ids>(std::move(*rows));
  if (!doc.conn.in_transaction()) kept = CampaignDoc::FinderRows{std::move(filters), changes, data_version, ids};
  return ids;
}

namespace {

Result<std::optional<Ids>> rows_from_copy(CampaignDoc& doc, const records::ViewSpec& view, const RowStates* states) {
  using Out = std::optional<Ids>;
  const Finder& f = *view.finder;
  auto columns = TRY(list_columns(doc.conn));
  {
    // The finder's own failures, as the statement gives them.
    std::vector<std::string> conditions;
    SqlValues values;
    TRY(recipient_search_sql(f, columns, conditions, values));
  }
  if (on_keys_alone(view, f))
    if (auto ids = TRY(rows_from_keys(doc, f, columns))) return ids;
  Finder rest = finder_table_share(f);
  auto tests = finder_cell_tests(f, columns, rest);
  if (!tests) return Out{};

  auto* copy = TRY(current_search_copy(doc));
  if (!copy) return Out{};
  // The sent dates numbered in the background since the opening are waited for by a criterion that
  // needs them: the rest of that one pass, where the table would be asked for every row. A negative
  // reaction alone needs only whether each row is sent, which the opening's marks and resets tell
  // with the sendings' results while no row has changed.
  const bool negative = (f.opened && !*f.opened) || (f.clicked && !*f.clicked) || (f.unsubscribed && !*f.unsubscribed);
  KeyCriteria by;
  by.may_tell_sent = negative && !f.sent && !copy->small.sent_known && sent_facts_hold(*copy);
  if ((f.sent || (negative && !by.may_tell_sent)) && copy->sent_pending) TRY(take_sent_numbers(doc, true));
  const SmallKeys& keys = copy->small;
  const std::size_t n = copy->ids.size();
  if (keys.odd || keys.highlight.size() != n || keys.consent.size() != n || keys.domain.size() != n) return Out{};
  tests->prepare(keys.domain_texts);
  // Sent or not from the copy's sent dates while they are those of the sendings as they stand (a
  // row is sent exactly when it has a sent date): a sort by sent date trusts them on the same terms.
  by.sent_known = keys.sent_known && keys.sent.size() == n && doc.state_cache &&
                  keys.sendings_changes == doc.state_cache->sendings_changes;
  by.sent_by_keys = f.sent && by.sent_known;
  if (by.sent_by_keys) rest.sent.reset();
  TRY(results_from_keys(doc, f, *copy, rest, by));
  TRY(reactions_from_keys(doc, *copy, rest, by));
  if (!f.domains.empty()) {
    by.domain_verdict = domain_verdicts(f.domains, keys.domain_texts);
    rest.domains.clear();
  }
  colours_and_consent(f, by);
  if (view.highlight) {
    if (*view.highlight < 1 || *view.highlight > 255) return Ids{};
    by.view_colour = static_cast<std::uint8_t>(*view.highlight);
  }
  if (!states_from_kept(view, f, *copy, states, by)) return Out{};
  by.quick = fold_search_text(view.search);

  const auto places = places_in_copy(*copy, view, f, *tests, by);
  Ids ids = ids_at_places(*copy, places.kept);
  if (const Ids doubtful = ids_at_places(*copy, places.unsure); !doubtful.empty())
    TRY(add_doubtful_rows(doc.conn, f, columns, *tests, !by.domain_verdict.empty(), doubtful, ids));
  auto met = TRY(rows_meeting_rest(doc.conn, rest, columns, std::move(ids)));
  return Out{std::move(met)};
}

}  // namespace

}  // namespace ruvarivedo::store
