#pragma once
// The colour, the tracking consent, the sent date and the stored domain of every row of the quick search's copy, a
// few bytes a row beside its text: read with it (the sent dates of a long list just after, in the
// background: sent_numbering.hpp) and read again with the rows it notes, so that a first sort by
// one of them is a counting sort in memory instead of a read of the whole table.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

struct SentDates;
struct KeptSort;
class RankedKeys;

// Sort keys, folded, numbered once each; number 0 stands for no key. A key whose fold is empty
// (a text that is not UTF-8) still is a key, as the sort from scratch reads it.
class KeyTexts {
 public:
  // The number of a raw key, trimmed and folded the first time it is seen only.
  std::uint32_t number_of_raw(std::string_view raw);
  // The number of a key already trimmed and folded; `unlike`: the text it was folded from differs.
  std::uint32_t number_of_folded(std::string_view folded, bool unlike = false);
  // The number here of another set's key, with what it knows of the texts folded to it.
  std::uint32_t number_from(const KeyTexts& other, std::uint32_t number) {
    return number_of_folded(other.text(number), other.unlike(number));
  }
  // The number of a folded key; none when no key folds to it.
  std::optional<std::uint32_t> find(std::string_view folded) const {
    const auto n = folded_.find(folded);
    return n ? std::optional(static_cast<std::uint32_t>(*n + 1)) : std::nullopt;
  }
  const std::string& text(std::uint32_t number) const { return texts_[number]; }
  // Whether a text numbered here once differed from its fold (only the domains say so).
  bool unlike(std::uint32_t number) const { return unlike_[number] != 0; }
  std::size_t size() const { return texts_.size(); }

 private:
  TextSet folded_, raw_;
  std::vector<std::string> texts_{std::string()};
  std::vector<std::uint8_t> unlike_{0};
  std::vector<std::uint32_t> of_raw_;
  // The last raw key: rows in id order mostly share the date of the sending that reached them.
  std::string last_raw_;
  std::uint32_t last_number_ = 0;
  bool has_last_ = false;
};

// One row's keys as codes.
struct RowSmallKeys {
  std::uint8_t highlight = 0;  // 0: no colour; else the colour code
  std::uint8_t consent = 0;    // 0: no key; 1: yes; 2: no
  std::uint32_t sent = 0;      // number in the sent texts; 0: never sent
  bool odd = false;            // a colour or a consent these codes cannot tell (a file written elsewhere)
  std::uint32_t domain = 0;    // number in the domain texts; 0: a domain the fold cannot tell (the table answers)
};

// What the copy's cells statement reads after the cells, for these keys, and how many columns.
inline constexpr std::string_view small_keys_sql =
    ", r.highlight, r.tracking_consent, r.token, r.sent_marked_at, r.sent_reset, r.domain";
inline constexpr int small_keys_columns = 6;
struct SmallKeys;
// The keys of the row the statement stands on, whose columns from `first` on are those of
// small_keys_sql, their texts numbered in `keys`; the sent date made from `dates`, or read as the
// column `sent_at` (the row's SENT_AT_EXPRESSION) when it is not negative, else left at 0.
RowSmallKeys read_small_keys(const sqlite::Statement& st, int first, const SentDates* dates, SmallKeys& keys,
                             int sent_at = -1);
// The number of a stored domain in `texts`, folded as the finder compares it (not trimmed); 0 when
// the fold cannot tell it (not UTF-8).
std::uint32_t domain_number(std::string_view stored, KeyTexts& texts);

// The keys of every row of the copy, by place in its ids.
struct SmallKeys {
  std::vector<std::uint8_t> highlight;
  std::vector<std::uint8_t> consent;
  std::vector<std::uint32_t> sent;
  KeyTexts sent_texts;
  // The domain as the row stores it (a file written elsewhere may disagree with its address), folded.
  std::vector<std::uint32_t> domain;
  KeyTexts domain_texts;
  bool odd = false;  // a row's colour or consent could not be coded: those sorts read the table
  // The sent numbers follow the sendings as they stood when StateCache::sendings_changes was
  // `sendings_changes` (a row read again reads its own sent date); the counted results they were
  // made from are not kept, which would cost more than the rest.
  bool sent_known = false;
  std::uint64_t sendings_changes = 0;

  void clear();
  void reserve(std::size_t rows);
  void push(const RowSmallKeys& k);
  void set(std::size_t place, const RowSmallKeys& k);
  // Appends another part's keys, its sent numbers made this one's.
  void append(const SmallKeys& part);
  // The sendings changed: the sent numbers wait to be made again.
  void sent_stale() { sent_known = false; }
};

// The kept order by `sort_by` ("highlight", "consent" or "sent") from the keys, the copy's ids
// being `ids`: the keys ordered once, then every row put into its key's run in one counting pass,
// so ties stay in ascending id order. nullptr when the keys cannot tell that order.
std::shared_ptr<KeptSort> small_key_order(const std::vector<std::int64_t>& ids, const SmallKeys& keys,
                                          const std::string& sort_by);

// Numbers the sent dates of the copy afresh from every row's ranked sent date (parts of ascending
// ids, as a sort that read them from the table left them); false when they are not the copy's rows.
bool renumber_sent(const std::vector<std::int64_t>& ids, SmallKeys& keys, const std::vector<RankedKeys>& parts);

}  // namespace ruvarivedo::store
