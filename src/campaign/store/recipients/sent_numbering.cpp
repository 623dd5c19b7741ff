/*
 * Works out the sent date of each row on a background thread and replaces it with a number, equal
 * dates sharing one and 0 standing for none. The rows come either from ranges of ids read from the
 * file or from inputs already gathered in memory; both ways first load the sendings' dates, then
 * combine them with the row's token, mark and reset. The outcome is `ids` and `sent`, matched by
 * place. They count only when `ok` is set: `done` merely says the thread is over, and is set after
 * a failure or a stop too.
 */
#include "campaign/store/recipients/sent_numbering.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "base/try.hpp"
#include "platform/background_thread.hpp"
#include "campaign/store/recipients/sort_keys.hpp"
#include "campaign/store/recipients/sort_reading.hpp"

namespace ruvarivedo::store {
namespace {

// What one range yields, with a numbering of its own: ranges share nothing they write, and their
// numbers mean nothing outside the part until they are merged.
struct Part {
  std::vector<std::int64_t> ids;
  std::vector<std::uint32_t> sent;
  KeyTexts texts;
};

void number_sent(SentNumbering& n) {
  std::optional<SentDates> dates;
  {
    // This connection closes with the block, before the ranges are read; from then on `dates` is
    // only consulted.
    auto conn = sqlite::Connection::open_read_only(n.path);
    if (!conn) return;
    auto read = read_sent_dates(*conn);
    if (!read) return;
    dates = std::move(*read);
  }
  if (n.stop) return;
  std::vector<Part> parts(n.ranges.size());
  const bool read = read_ranges(n.path, std::string(sent_inputs_sql), n.ranges,
                                [&](sqlite::Statement& st, std::size_t i) -> sqlite::DbResult<void> {
                                  auto& p = parts[i];
                                  for (std::size_t k = 0;; ++k) {
                                    // Looked at every 1024 rows. A stop ends the range as a
                                    // success with rows missing, so `n.stop` is tested again
                                    // before anything is merged.
                                    if ((k & 1023) == 0 && n.stop.load(std::memory_order_relaxed)) return {};
                                    if (!TRY(st.step())) break;
                                    p.ids.push_back(st.int64(0));
                                    const auto mark = st.cell(2).opt_text_view();
                                    const auto at = dates->sent_at(st.text_view(1), mark, st.cell(3).int64());
                                    p.sent.push_back(at ? p.texts.number_of_raw(*at) : 0);
                                  }
                                  return {};
                                });
  if (n.reading) n.reading();
  if (!read || n.stop) return;
  std::size_t rows = 0;
  for (const auto& p : parts) rows += p.ids.size();
  n.ids.reserve(rows);
  n.sent.reserve(rows);
  for (auto& p : parts) {
    // Translates the part's numbers into the shared ones, one lookup per distinct date instead of
    // one per row. If the part's 1 and 2 are 2 and 1 in `n.texts`, `ours` is {0, 2, 1} and the
    // part's {2, 0, 1} is added as {1, 0, 2}.
    std::vector<std::uint32_t> ours(p.texts.size(), 0);
    for (std::uint32_t k = 1; k < ours.size(); ++k) ours[k] = n.texts.number_of_folded(p.texts.text(k));
    n.ids.insert(n.ids.end(), p.ids.begin(), p.ids.end());
    for (auto k : p.sent) n.sent.push_back(ours[k]);
    // Frees the part once merged, so that the rows are not all held twice.
    p = Part{};
  }
  n.ok = true;
}

// Walks the rows once, with a cursor in each of the sparse lists of marks and resets. Both must be
// ascending by place, as push and append leave them: a cursor waiting on a place already passed
// would never move again. A stop returns with `ok` unset and `sent` partly filled.
void number_inputs(SentNumbering& n, SentInputs& in, const SentDates& dates) {
  n.sent.assign(in.ids.size(), 0);
  std::size_t m = 0, r = 0;
  for (std::size_t p = 0; p < in.ids.size(); ++p) {
    if ((p & 4095) == 0 && n.stop.load(std::memory_order_relaxed)) return;
    std::optional<std::string_view> mark;
    std::int64_t reset = 0;
    if (m < in.marks.size() && in.marks[m].first == p) mark = in.marks[m++].second;
    if (r < in.resets.size() && in.resets[r].first == p) reset = in.resets[r++].second;
    // A token runs from the previous row's end to its own: with ends {3, 3, 8}, row 1 is empty and
    // row 2 takes bytes 3 to 8.
    const std::uint64_t from = p ? in.token_end[p - 1] : 0;
    const std::string_view token(in.tokens.data() + from, in.token_end[p] - from);
    if (const auto at = dates.sent_at(token, mark, reset)) n.sent[p] = n.texts.number_of_raw(*at);
  }
  n.ids = std::move(in.ids);
  n.ok = true;
}

}  // namespace

void SentInputs::push(std::int64_t id, std::string_view token, std::optional<std::string_view> mark,
                      std::int64_t reset) {
  const std::size_t place = ids.size();
  ids.push_back(id);
  tokens += token;
  token_end.push_back(tokens.size());
  if (mark) marks.emplace_back(place, std::string(*mark));
  // A zero reset is not stored, since number_inputs takes a missing one as 0.
  if (reset) resets.emplace_back(place, reset);
}

void SentInputs::append(const SentInputs& later) {
  // Sizes taken before anything grows, to shift the later places and ends. After 2 rows holding 7
  // bytes, an end of 4 becomes 11 and a mark at place 0 moves to place 2.
  const std::size_t base = ids.size();
  const std::uint64_t bytes = tokens.size();
  ids.insert(ids.end(), later.ids.begin(), later.ids.end());
  tokens += later.tokens;
  for (const auto e : later.token_end) token_end.push_back(bytes + e);
  for (const auto& [p, m] : later.marks) marks.emplace_back(base + p, m);
  for (const auto& [p, v] : later.resets) resets.emplace_back(base + p, v);
}

void SentInputs::reserve(std::size_t rows) {
  ids.reserve(rows);
  token_end.reserve(rows);
}

std::shared_ptr<SentNumbering> start_sent_numbering_of(SentInputs inputs, const std::filesystem::path& file,
                                                       std::shared_ptr<void> keep, std::function<void()> reading) {
  auto n = std::make_shared<SentNumbering>();
  n->reading = std::move(reading);
  try {
    // The thread holds a plain pointer, not a share of `n`, so it must be over before the object
    // goes.
    n->runner = std::thread([raw = n.get(), in = std::move(inputs), file, keep = std::move(keep)]() mutable {
      // Only a criterion on the sent dates or a sort by them waits for it: anything else comes first.
      platform::yield_to_foreground();
      std::optional<SentDates> dates;
      if (auto conn = sqlite::Connection::open_read_only(file))
        if (auto read = read_sent_dates(*conn)) dates = std::move(*read);
      keep.reset();  // its connection is closed: the file may go
      if (raw->reading) raw->reading();
      if (dates && !raw->stop) number_inputs(*raw, in, *dates);
      raw->done = true;
    });
  } catch (const std::system_error&) {
    return nullptr;  // the dates are numbered later by a reading of their own
  }
  return n;
}

std::shared_ptr<SentNumbering> start_sent_numbering(const std::filesystem::path& path, std::int64_t first,
                                                    std::int64_t last, std::size_t readers,
                                                    std::uint64_t sendings_changes, std::int64_t data_version,
                                                    std::function<void()> reading) {
  auto n = std::make_shared<SentNumbering>();
  n->path = path;
  n->ranges = id_ranges(first, last, std::max<std::size_t>(readers, 1));
  n->sendings_changes = sendings_changes;
  n->data_version = data_version;
  n->reading = std::move(reading);
  // The fields above are set before the thread starts, because it reads the path and the ranges
  // without a lock.
  n->runner = std::thread([raw = n.get()] {
    platform::yield_to_foreground();
    number_sent(*raw);
    raw->done = true;
  });
  return n;
}

}  // namespace ruvarivedo::store
