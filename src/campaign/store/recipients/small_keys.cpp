/*
 * Turns a row's colour, consent, sent date and domain into small numbers and builds sort orders by
 * counting those numbers. read_small_keys codes one row, with its texts numbered in the KeyTexts
 * of the same SmallKeys, and push or set stores the codes by the row's place. Parts filled
 * separately have number spaces of their own, so append translates them. small_key_order then
 * needs the ids in the same places as the codes, and returns nothing when the codes cannot stand
 * for the order. renumber_sent replaces the sent numbers from dates ranked elsewhere.
 */
#include "campaign/store/recipients/small_keys.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/kept_sort.hpp"
#include "campaign/store/recipients/ranked_keys.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/sort_reading.hpp"

namespace ruvarivedo::store {

// The set counts from 0 while texts_ and unlike_ begin with a slot for "no key", hence the n + 1:
// the first key gets number 1. Both vectors must grow with each fresh key, or the numbers would
// point at the wrong text.
std::uint32_t KeyTexts::number_of_folded(std::string_view folded, bool unlike) {
  auto [n, fresh] = folded_.insert(folded);
  if (fresh) {
    texts_.emplace_back(folded);
    unlike_.push_back(0);
  }
  // The mark is only ever raised: one stored text that differs from its fold is enough, and later
  // equal ones do not lower it.
  if (unlike) unlike_[n + 1] = 1;
  return static_cast<std::uint32_t>(n + 1);
}

std::uint32_t KeyTexts::number_of_raw(std::string_view raw) {
  // has_last_ keeps an empty first key from matching the still empty last_raw_.
  if (has_last_ && raw == last_raw_) return last_number_;
  auto [r, fresh] = raw_.insert(raw);
  if (fresh) {
    const std::string_view t = trim_unicode_space(raw);
    // A key of spaces alone is remembered as 0. Different raw spellings may lead to one number,
    // since of_raw_ is indexed by raw text and holds the number of its fold.
    of_raw_.push_back(t.empty() ? 0 : number_of_folded(cor_fold(t)));
  }
  last_raw_.assign(raw);
  last_number_ = of_raw_[r];
  has_last_ = true;
  return last_number_;
}

std::uint32_t domain_number(std::string_view stored, KeyTexts& texts) {
  thread_local std::string folded;
  // The buffer keeps its capacity between calls on a thread, and the fold is appended to it, so
  // the previous domain has to go first.
  folded.clear();
  if (!append_search_cell(folded, stored)) return 0;
  return texts.number_of_folded(folded, folded != stored);
}

// The columns from `first` on are colour, consent, token, mark, reset and domain. The numbers
// returned mean something only with the texts of this same `keys`.
RowSmallKeys read_small_keys(const sqlite::Statement& st, int first, const SentDates* dates, SmallKeys& keys,
                             int sent_at) {
  KeyTexts& sent_texts = keys.sent_texts;
  RowSmallKeys k;
  // A domain that is not a text is left to the SQL, as the fold of the table reads it.
  if (const auto d = st.cell(first + 5); d.type() == SQLITE_TEXT) k.domain = domain_number(d.text_view(), keys.domain_texts);
  // The colour as printf('%02d', COALESCE(r.highlight, 99)) reads it, the consent as its CASE:
  // integers only; anything else is left to the SQL.
  if (const auto cell = st.cell(first); cell.type() == SQLITE_INTEGER) {
    // Code 0 is taken by "no colour", so a stored 0, or a 300 that would not fit the byte, marks
    // the row odd instead.
    const std::int64_t h = cell.int64();
    if (h >= 1 && h <= 255) k.highlight = static_cast<std::uint8_t>(h);
    else k.odd = true;
  } else if (!cell.is_null()) {
    k.odd = true;
  }
  if (const auto cell = st.cell(first + 1); cell.type() == SQLITE_INTEGER) {
    const std::int64_t c = cell.int64();
    // Another integer, such as 5, gets no key and is not odd: the SQL's CASE gives NULL for it as
    // well.
    k.consent = c == 1 ? 1 : c == 0 ? 2 : 0;
  } else if (!cell.is_null()) {
    k.odd = true;
  }
  // A given sent_at column wins over `dates`; with neither, the row keeps 0, which by itself
  // cannot be told from never sent.
  if (sent_at >= 0) {
    if (const auto at = st.cell(sent_at); !at.is_null()) k.sent = sent_texts.number_of_raw(at.text_view());
  } else if (dates) {
    const auto mark = st.cell(first + 3).opt_text_view();
    const std::int64_t reset = st.cell(first + 4).int64();  // null reads as 0
    if (auto at = dates->sent_at(st.text_view(first + 2), mark, reset)) k.sent = sent_texts.number_of_raw(*at);
  }
  return k;
}

// sent_known and sendings_changes keep their values here.
void SmallKeys::clear() {
  highlight.clear();
  consent.clear();
  sent.clear();
  sent_texts = KeyTexts{};
  domain.clear();
  domain_texts = KeyTexts{};
  odd = false;
}

void SmallKeys::reserve(std::size_t rows) {
  highlight.reserve(rows);
  consent.reserve(rows);
  sent.reserve(rows);
  domain.reserve(rows);
}

void SmallKeys::push(const RowSmallKeys& k) {
  highlight.push_back(k.highlight);
  consent.push_back(k.consent);
  sent.push_back(k.sent);
  domain.push_back(k.domain);
  odd = odd || k.odd;
}

// The place must exist already. `odd` stays raised even when the row that raised it is
// overwritten, until clear(); a text no row uses any more keeps its number.
void SmallKeys::set(std::size_t place, const RowSmallKeys& k) {
  highlight[place] = k.highlight;
  consent[place] = k.consent;
  sent[place] = k.sent;
  domain[place] = k.domain;
  odd = odd || k.odd;
}

void SmallKeys::append(const SmallKeys& part) {
  highlight.insert(highlight.end(), part.highlight.begin(), part.highlight.end());
  consent.insert(consent.end(), part.consent.begin(), part.consent.end());
  // Translates the part's numbers: if its number 1 is a date that has number 3 here, ours[1] is 3
  // and each 1 in the part is appended as 3. Entry 0 stays 0, so rows without a key remain so.
  std::vector<std::uint32_t> ours(part.sent_texts.size(), 0);
  for (std::uint32_t n = 1; n < ours.size(); ++n) ours[n] = sent_texts.number_of_folded(part.sent_texts.text(n));
  sent.reserve(sent.size() + part.sent.size());
  for (auto n : part.sent) sent.push_back(ours[n]);
  std::vector<std::uint32_t> our_domains(part.domain_texts.size(), 0);
  for (std::uint32_t n = 1; n < our_domains.size(); ++n)
    our_domains[n] = domain_texts.number_from(part.domain_texts, n);
  domain.reserve(domain.size() + part.domain.size());
  for (auto n : part.domain) domain.push_back(our_domains[n]);
  odd = odd || part.odd;
}

namespace {

// A counting sort of the places by their number: `key_of(n)` is the folded key of number n, none
// for no key. Numbers whose keys are equal share one run, their rows in id order.
template <class Number, class KeyOf>
std::shared_ptr<KeptSort> count_sort(const std::vector<std::int64_t>& ids, const std::vector<Number>& numbers,
                                     std::size_t count, KeyOf key_of) {
  // Each number must be below `count`. With ids 10, 11, 12, 13, numbers 2, 0, 1, 2 and the keys
  // "b" for 1 and "a" for 2, `used` becomes 2, 1; the runs start at 0 and 2, `keyed` is 10, 13, 12
  // and `keyless` is 11.
  std::vector<std::size_t> rows_of(count, 0);
  for (auto n : numbers) ++rows_of[n];
  std::vector<std::optional<std::string>> keys(count);
  std::vector<std::uint32_t> used;
  for (std::size_t n = 0; n < count; ++n) {
    // Numbers without rows are skipped, or they would leave empty runs in the order.
    if (rows_of[n] == 0) continue;
    keys[n] = key_of(static_cast<std::uint32_t>(n));
    if (keys[n]) used.push_back(static_cast<std::uint32_t>(n));
  }
  std::sort(used.begin(), used.end(), [&](std::uint32_t a, std::uint32_t b) { return *keys[a] < *keys[b]; });
  auto order = std::make_shared<KeptSort>();
  std::vector<std::uint32_t> run_of_number(count, KeptSort::no_key);
  std::vector<std::uint32_t> next;  // where each run's next row goes in `keyed`
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < used.size(); ++i) {
    const auto n = used[i];
    // A number whose key equals the previous one opens no run, it only lengthens the current one.
    // Colour 99 and no colour meet this way, both having the key "99".
    if (i == 0 || *keys[n] != *keys[used[i - 1]]) {
      order->group_starts.push_back(at);
      next.push_back(at);
      order->key_at.push_back(order->key_text.size());
      order->key_size.push_back(static_cast<std::uint32_t>(keys[n]->size()));
      order->key_text += *keys[n];
    }
    run_of_number[n] = static_cast<std::uint32_t>(order->group_starts.size() - 1);
    at += static_cast<std::uint32_t>(rows_of[n]);
  }
  // `at` now counts the rows that have a key, and the slots must exist before the pass below
  // writes them by index.
  order->keyed.resize(at);
  order->run_of.resize(ids.size());
  // Walking the places in ascending id order is what keeps ids ascending inside each run and in
  // `keyless`.
  for (std::size_t p = 0; p < ids.size(); ++p) {
    const auto run = run_of_number[numbers[p]];
    order->run_of[p] = run;
    if (run == KeptSort::no_key) order->keyless.push_back(ids[p]);
    else order->keyed[next[run]++] = ids[p];
  }
  order->by_id = ids;
  return order;
}

std::optional<std::string> fixed_key(std::string_view raw) {
  const std::string_view t = trim_unicode_space(raw);
  if (t.empty()) return std::nullopt;
  return cor_fold(t);
}

}  // namespace

std::shared_ptr<KeptSort> small_key_order(const std::vector<std::int64_t>& ids, const SmallKeys& keys,
                                          const std::string& sort_by) {
  // Codes that do not cover exactly these ids would give rows the keys of others.
  if (keys.highlight.size() != ids.size()) return nullptr;
  if (sort_by == "highlight" && !keys.odd)
    return count_sort(ids, keys.highlight, 256, [](std::uint32_t n) {
      // The keys sort as text: 7 becomes "07" and comes before "10", while 100 falls between "10"
      // and "11", as with the SQL's printf.
      return fixed_key(n == 0 ? std::string("99") : fmt::format("{:02d}", n));
    });
  if (sort_by == "consent" && !keys.odd)
    return count_sort(ids, keys.consent, 3, [](std::uint32_t n) -> std::optional<std::string> {
      if (n == 0) return std::nullopt;
      return fixed_key(n == 1 ? "1" : "2");
    });
  if (sort_by == "sent" && keys.sent_known)
    return count_sort(ids, keys.sent, keys.sent_texts.size(), [&](std::uint32_t n) -> std::optional<std::string> {
      if (n == 0) return std::nullopt;
      return keys.sent_texts.text(n);
    });
  return nullptr;
}

// The new numbers are built aside and moved in at the end, so a false return leaves `keys` as it
// was.
bool renumber_sent(const std::vector<std::int64_t>& ids, SmallKeys& keys, const std::vector<RankedKeys>& parts) {
  std::size_t rows = 0;
  for (const auto& p : parts) rows += p.ids.size();
  if (rows != ids.size()) return false;
  std::vector<std::uint32_t> sent(rows, 0);
  KeyTexts texts;
  std::size_t base = 0;
  for (const auto& p : parts) {
    // The row total checked above keeps this comparison inside `ids`; the ids themselves must
    // match too, since equal counts may hide different rows.
    if (!std::equal(p.ids.begin(), p.ids.end(), ids.begin() + static_cast<std::ptrdiff_t>(base))) return false;
    const auto runs = p.runs();
    for (std::size_t r = 0; r < runs.keys.size(); ++r) {
      const auto n = texts.number_of_folded(runs.keys[r]);
      // Places in a run count from the start of their part: place 5 of a part that begins at row
      // 1000 is row 1005. Rows in no run keep 0.
      for (std::size_t i = runs.starts[r]; i < runs.starts[r + 1]; ++i) sent[base + runs.places[i]] = n;
    }
    base += p.ids.size();
  }
  keys.sent = std::move(sent);
  keys.sent_texts = std::move(texts);
  return true;
}

}  // namespace ruvarivedo::store
