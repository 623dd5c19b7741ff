#include "campaign/store/recipients/search_copy.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/try.hpp"
#include "platform/background_thread.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/sent_numbering.hpp"
#include "campaign/store/recipients/sort_reading.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/sqlite/user_function.hpp"
#include "campaign/store/recipients/tracking_keys.hpp"

namespace ruvarivedo::store {

// The last id a reader has taken of its part and the last it may take, which a reader done with
// its own lowers to take the upper half of the rest: no reader waits alone for the last rows.
struct PartReach {
  std::mutex lock;
  std::int64_t taken = 0, until = 0;
  bool reading = true;
};

// One reader's rows: the ids in [from, to], as SearchCopy holds them.
struct BuiltPart {
  std::int64_t from = 0, to = 0;
  std::unique_ptr<PartReach> reach = std::make_unique<PartReach>();
  bool taken_over = false;  // the upper half of another part's rest
  std::size_t expected_rows = 0;  // the part's share of the list's rows, to size it once
  std::vector<std::int64_t> ids;
  std::vector<std::uint64_t> at;
  std::vector<std::uint32_t> size;
  std::string text;  // the whole's; a part's rows are written into it as they are read
  std::uint64_t bytes = 0;  // the rows' haystacks, without what lies unused between them
  // The rows from `first_overflow` on, once the whole text was full: their places are in `overflow`.
  bool overflowed = false;
  std::size_t first_overflow = 0;
  std::string overflow;
  SmallKeys small;
  SentInputs sent_inputs;  // kept when the build numbers the sent dates from its own reading
  bool ok = false;
};

struct SearchBuild {
  std::filesystem::path path;
  std::vector<std::int64_t> columns;
  std::int64_t data_version = 0;
  std::deque<BuiltPart> parts;  // in no order: a part taken over from another comes last
  std::mutex parts_lock;
  std::size_t readers = 0;
  std::size_t expected_rows = 0;  // the whole list's
  BuiltPart whole;  // the parts joined, by the build itself: taking it copies nothing
  std::function<void(const std::atomic<bool>&)> reading;
  std::function<void()> taking_over;
  // Started by the runner once the texts are read: the sent dates, numbered on connections of their own.
  std::int64_t first_id = 0, last_id = 0;
  std::uint64_t sendings_changes = 0;
  bool number_sent = false;
  std::function<void()> numbering_reading;
  std::shared_ptr<SentNumbering> numbering;
  // An early build keeps what each row's sent date is made of as it reads the rows, and numbers
  // the dates once the copy is there, with the counted results read after the readers: the rows
  // are read once, and neither the copy nor the first search waits for the dates.
  bool capture_sent = false;
  std::shared_ptr<SentFacts> sent_facts;  // made from what it captured
  std::int64_t min_rows = 0;  // an early build reads nothing below
  std::optional<std::size_t> text_bytes;  // the room of the readers' text; guessed from the rows when none
  std::shared_ptr<void> keep;  // what holds an early build's file: let go once it is read
  std::atomic<bool> stop{false};
  // Set once the document is open: from there, what the user asks comes before the rest of the reading.
  std::atomic<bool> behind{false};
  std::atomic<bool> done{false};  // the runner has nothing left to do
  std::thread runner;  // last: joined before the parts it fills go

  void wait() {
    if (runner.joinable()) runner.join();
  }
  ~SearchBuild() {
    stop = true;
    wait();
  }
};

// Rows one deletion let go, as the copy held them.
struct KeptRows {
  std::vector<std::int64_t> ids;  // ascending
  std::vector<std::uint64_t> at;  // in `text`
  std::vector<std::uint32_t> size;
  std::vector<std::uint8_t> highlight, consent;
  std::vector<std::uint32_t> sent;    // numbers in `sent_texts`
  std::vector<std::uint32_t> domain;  // numbers in `domain_texts`
  std::vector<std::uint8_t> dead;   // taken back, or no longer known to be as kept
  std::size_t alive = 0;
  std::string text;
  KeyTexts sent_texts, domain_texts;
  bool sent_known = false;
  std::uint64_t sendings_changes = 0;
  std::vector<std::int64_t> columns;
  std::int64_t batch = 0;  // the undo's batch that holds the same rows, as they were deleted

  // The place of `id` while it is kept.
  std::optional<std::size_t> find(std::int64_t id) const {
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) return std::nullopt;
    const auto i = static_cast<std::size_t>(it - ids.begin());
    if (dead[i]) return std::nullopt;
    return i;
  }
  void kill(std::size_t i) {
    if (dead[i]) return;
    dead[i] = 1;
    --alive;
  }
};

std::size_t SearchCopy::kept_rows() const {
  std::size_t n = 0;
  for (const auto& k : kept) n += k->alive;
  return n;
}

namespace {

// cor_search_row(old.id, new.id): a row changed.
void note_search_row(const sqlite::FunctionArgs& args, sqlite::FunctionResult& out) {
  auto& copy = **static_cast<std::shared_ptr<SearchCopy>*>(out.user());
  const std::int64_t old_id = args.int64(0), new_id = args.int64(1);
  copy.note_row(old_id);
  if (new_id != old_id) copy.note_row(new_id);
  out.null();
}

// Also when the connection closes: a build still reading stops before the file can go.
void drop_copy_ref(void* p) {
  auto* ref = static_cast<std::shared_ptr<SearchCopy>*>(p);
  (*ref)->pending.reset();
  (*ref)->sent_pending.reset();
  delete ref;
}

// Deletions and inserts reach the copy through the states' watch; updates of any cell through
// this trigger (it names no column, so that columns can still be dropped).
constexpr std::string_view watch_trigger_sql =
    "CREATE TEMP TRIGGER IF NOT EXISTS search_watch_upd AFTER UPDATE ON main.recipients BEGIN SELECT "
    "cor_search_row(old.id, new.id); END;";

Result<void> watch_rows(CampaignDoc& doc, const std::shared_ptr<SearchCopy>& copy) {
  auto* ref = new std::shared_ptr<SearchCopy>(copy);
  // SQLite owns the reference from here, and drops it when the function goes with the connection.
  TRY(store::db(doc.conn.create_function("cor_search_row", 2, SQLITE_DIRECTONLY, sqlite::scalar<note_search_row>(),
                                         ref, drop_copy_ref)));
  TRY(store::db(doc.conn.exec(std::string(watch_trigger_sql))));
  SearchCopy* raw = copy.get();  // the state cache lives with the same connection
  doc.state_cache->row_noted = [raw](std::int64_t id) { raw->note_row(id); };
  copy->watch = doc.state_cache;
  return {};
}

std::string cells_sql(const std::vector<std::int64_t>& columns) {
  std::string sql = "SELECT r.id, r.email";
  for (auto id : columns) sql += fmt::format(", r.{}", quoted_column(id));
  sql += small_keys_sql;
  sql += " FROM recipients r";
  return sql;
}

// The haystack of the row the statement stands on; false when it can match nothing.
bool row_haystack(const sqlite::Statement& st, std::size_t columns, std::string& hay) {
  hay.clear();
  for (std::size_t i = 0; i <= columns; ++i) {
    const auto cell = st.cell(static_cast<int>(i) + 1);
    if (i > 0) hay.push_back('\x01');
    if (cell.is_null()) {
      if (i == 0) return false;  // no address
      continue;
    }
    if (!append_search_cell(hay, cell.text_view())) return false;
  }
  return true;
}

// Where the statement's small keys begin: after the id, the address and the cells.
int small_keys_at(const SearchCopy& copy) { return static_cast<int>(copy.columns.size()) + 2; }

// True when the copy's sent dates are still those of the sendings as they stand; else they are
// marked unknown (a sort by them reads the table once and numbers them again).
bool sent_dates_hold(CampaignDoc& doc, SearchCopy& copy) {
  if (copy.small.sent_known && copy.small.sendings_changes == doc.state_cache->sendings_changes) return true;
  copy.small.sent_stale();
  return false;
}

void pack_text(SearchCopy& copy);

void put_text(SearchCopy& copy, std::size_t slot, const std::string& hay, bool ok) {
  copy.at[slot] = copy.text.size();
  copy.size[slot] = ok ? static_cast<std::uint32_t>(hay.size()) : 0;
  if (ok) copy.text += hay;
  copy.live_bytes += copy.size[slot];
}

Result<void> build(CampaignDoc& doc, SearchCopy& copy, std::vector<std::int64_t> columns) {
  copy.ids.clear();
  copy.at.clear();
  copy.size.clear();
  copy.text.clear();
  copy.live_bytes = 0;
  copy.touched.clear();
  copy.full = false;
  copy.columns = std::move(columns);
  copy.small.clear();
  copy.sent_numbering_started = false;
  copy.sent_watching = false;
  copy.sent_facts.reset();
  copy.sent_pending.reset();  // its dates are read here, and the rows noted meanwhile no longer followed
  // The search does not fail for the sent dates: unread, they are left unknown (a sort by them
  // reads the table). Read inside a transaction, they could be rolled back unseen.
  auto dates = read_sent_dates(doc.conn);
  copy.small.sendings_changes = doc.state_cache->sendings_changes;
  copy.small.sent_known = dates && !doc.conn.in_transaction();
  auto st = TRY(store::db(doc.conn.prepare(cells_sql(copy.columns) + " ORDER BY r.id")));
  std::string hay;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    const bool ok = row_haystack(st, copy.columns.size(), hay);
    copy.ids.push_back(st.int64(0));
    copy.at.push_back(0);
    copy.size.push_back(0);
    put_text(copy, copy.ids.size() - 1, hay, ok);
    copy.small.push(read_small_keys(st, small_keys_at(copy), dates ? &*dates : nullptr, copy.small));
  }
  if (!copy.small.sent_known) copy.small.sent_stale();
  copy.built = true;
  return {};
}

// Room for the rows that edits make read again, which go at the end of the text: the next edits
// must not move the whole text (untouched, the room costs no memory).
std::size_t with_room(std::size_t bytes) { return bytes + bytes / 8 + (std::size_t{1} << 20); }

// The one text the readers write their rows into, each at a place it claims: no part's text is
// copied after it once they are done. A reader claims a stretch at a time; past its end, the
// rows go to the reader's own text, put after the rest at the join (only when the guess of the
// size fell short).
struct SharedText {
  char* out = nullptr;
  std::size_t capacity = 0;
  std::atomic<std::size_t> claimed{0};
  static constexpr std::size_t stretch = std::size_t{256} << 10;
};

// Where a reader writes its rows: the stretch it holds in the shared text, then its own text.
class PartWriter {
 public:
  PartWriter(SharedText& shared, BuiltPart& part) : shared_(shared), part_(part) {}
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;
  // The unused end of the stretch holds zeros, as a whole text would hold no stray bytes.
  ~PartWriter() { std::memset(shared_.out + next_, 0, end_ - next_); }

  // Where the row's haystack now stands: in the shared text, or in the part's own (`overflow`).
  std::uint64_t put(std::string_view hay) {
    if (!part_.overflowed && hay.size() > end_ - next_) claim(hay.size());
    if (part_.overflowed) {
      const std::uint64_t at = part_.overflow.size();
      part_.overflow += hay;
      return at;
    }
    std::memcpy(shared_.out + next_, hay.data(), hay.size());
    const std::uint64_t at = next_;
    next_ += hay.size();
    return at;
  }
  std::uint64_t place() const { return part_.overflowed ? part_.overflow.size() : next_; }

 private:
  void claim(std::size_t bytes) {
    std::memset(shared_.out + next_, 0, end_ - next_);
    const std::size_t want = std::max(bytes, SharedText::stretch);
    const std::size_t from = shared_.claimed.fetch_add(want);
    if (from + want <= shared_.capacity) {
      next_ = from;
      end_ = from + want;
      return;
    }
    // The text is full: what this claim reached of it stays unused.
    if (from < shared_.capacity) std::memset(shared_.out + from, 0, shared_.capacity - from);
    next_ = end_ = 0;
    part_.overflowed = true;
    part_.first_overflow = part_.at.size();  // the row being put is the first
  }
  SharedText& shared_;
  BuiltPart& part_;
  std::size_t next_ = 0, end_ = 0;
};

// The whole text's length, guessed from rows spread evenly over the list's ids before it is read.
std::size_t sampled_text_bytes(const SearchBuild& build) {
  constexpr std::int64_t probes = 256;
  auto conn = sqlite::Connection::open_read_only(build.path);
  if (!conn) return 0;
  auto st = conn->prepare(cells_sql(build.columns) + " WHERE r.id >= ?1 ORDER BY r.id LIMIT 1");
  if (!st) return 0;
  const std::int64_t span = build.last_id - build.first_id + 1;
  std::string hay;
  std::size_t seen = 0, bytes = 0;
  for (std::int64_t i = 0; i < probes; ++i) {
    st->reset();
    st->bind(1, build.first_id + span * i / probes);
    auto row = st->step();
    if (!row) return 0;
    if (!*row) continue;
    ++seen;
    if (row_haystack(*st, build.columns.size(), hay)) bytes += hay.size();
  }
  return seen ? bytes / seen * build.expected_rows : 0;
}

// A reader: its own connection and snapshot, the rows of its part in id order.
void read_part(SearchBuild& build, BuiltPart& part, SharedText& shared, bool first) {
  auto conn = sqlite::Connection::open_read_only(build.path);
  if (!conn) return;
  auto st = conn->prepare(cells_sql(build.columns) + " WHERE r.id BETWEEN ?1 AND ?2 ORDER BY r.id");
  if (!st) return;
  st->bind(1, part.from).bind(2, part.to);
  // The first part's places and keys become the whole copy's (join_parts): sized for the whole list.
  const std::size_t sized_rows = first ? build.expected_rows : part.expected_rows;
  part.ids.reserve(sized_rows);
  part.at.reserve(sized_rows);
  part.size.reserve(sized_rows);
  part.small.reserve(sized_rows);
  const int keys_at = static_cast<int>(build.columns.size()) + 2;
  PartWriter text(shared, part);
  std::string hay;
  bool told = false;
  bool behind = false;
  for (std::size_t k = 0;; ++k) {
    if ((k & 1023) == 0 && build.stop.load(std::memory_order_relaxed)) return;
    // What the first keystroke waits for: behind the user's calls, ahead of the other readings.
    if ((k & 1023) == 0 && !behind && build.behind.load(std::memory_order_relaxed)) {
      platform::yield_to_foreground_first();
      behind = true;
    }
    auto row = st->step();
    if (!row) return;
    if (!told && build.reading && !part.taken_over) {
      told = true;
      build.reading(build.stop);
      if (build.stop) return;
    }
    if (!*row) break;
    const std::int64_t id = st->int64(0);
    {
      std::lock_guard lock(part.reach->lock);
      if (id > part.reach->until) break;  // taken over
      part.reach->taken = id;
    }
    const bool ok = row_haystack(*st, build.columns.size(), hay);
    part.ids.push_back(id);
    part.at.push_back(ok ? text.put(hay) : text.place());
    part.size.push_back(ok ? static_cast<std::uint32_t>(hay.size()) : 0);
    if (ok) part.bytes += hay.size();
    // The sent dates are numbered after the copy is taken (sent_numbering.hpp): reading the
    // sendings' results here would hold up the first search.
    part.small.push(read_small_keys(*st, keys_at, nullptr, part.small));
    if (build.capture_sent)
      part.sent_inputs.push(part.ids.back(), st->text_view(keys_at + 2), st->cell(keys_at + 3).opt_text_view(),
                            st->cell(keys_at + 4).int64());
  }
  part.ok = true;
  {
    std::lock_guard lock(part.reach->lock);
    part.reach->reading = false;
  }
}

// Ids left to a reader below which its rest is not taken over: a part's reading costs a connection.
constexpr std::int64_t least_taken_over = 2048;

// The upper half of the rest of the part with the most ids left, as a new part whose reading
// starts at once; nullptr when none has enough left.
BuiltPart* take_over(SearchBuild& build) {
  std::lock_guard parts(build.parts_lock);
  if (build.stop) return nullptr;
  BuiltPart* most = nullptr;
  std::int64_t left = 0;
  for (auto& p : build.parts) {
    std::lock_guard lock(p.reach->lock);
    if (p.reach->reading && p.reach->until - p.reach->taken > left) {
      left = p.reach->until - p.reach->taken;
      most = &p;
    }
  }
  if (!most || left < least_taken_over) return nullptr;
  auto& p = build.parts.emplace_back();
  p.taken_over = true;
  std::lock_guard lock(most->reach->lock);
  const std::int64_t rest = most->reach->until - most->reach->taken;  // still as large: it only grows smaller
  p.to = most->reach->until;
  p.from = most->reach->taken + (rest + 1) / 2 + 1;
  most->reach->until = p.from - 1;
  p.reach->taken = p.from - 1;
  p.reach->until = p.to;
  const double span = static_cast<double>(build.last_id - build.first_id) + 1;
  p.expected_rows = static_cast<std::size_t>(static_cast<double>(build.expected_rows) *
                                             (static_cast<double>(p.to - p.from) + 1) / span) + 1;
  return &p;
}

void join_parts(SearchBuild& build);

// Parts of equal id ranges, one reader each: reading and folding is what the build costs.
void plan_parts(SearchBuild& build, std::int64_t rows, std::int64_t first, std::int64_t last, std::size_t readers) {
  build.first_id = first;
  build.last_id = last;
  build.expected_rows = static_cast<std::size_t>(rows);
  const double span = static_cast<double>(last - first) + 1;
  build.readers = readers ? readers : parts_for(rows);
  for (const auto& range : id_ranges(first, last, build.readers)) {
    auto& p = build.parts.emplace_back();
    p.from = range.from;
    p.to = range.to;
    p.reach->taken = range.from - 1;
    p.reach->until = range.to;
    const double share = (static_cast<double>(range.to - range.from) + 1) / span;
    p.expected_rows = static_cast<std::size_t>(static_cast<double>(rows) * share) + 1;
  }
}

// An early build's bounds and columns, read from its file; false when it is not to be read.
bool plan_early(SearchBuild& build, std::size_t readers) {
  auto conn = sqlite::Connection::open_read_only(build.path);
  if (!conn) return false;
  std::int64_t rows = 0, first = 0, last = 0;
  {
    // Apart: together they are one pass over the table, apart the count reads the smallest index
    // and the bounds the two ends of the table.
    auto count = conn->query_int64("SELECT count(*) FROM recipients");
    auto low = conn->query_int64("SELECT min(id) FROM recipients");
    auto high = conn->query_int64("SELECT max(id) FROM recipients");
    if (!count || !low || !high) return false;
    rows = count->value_or(0);
    first = low->value_or(0);
    last = high->value_or(0);
  }
  if (rows == 0 || rows < build.min_rows) return false;
  auto listed = list_columns(*conn);
  if (!listed) return false;
  for (const auto& c : *listed) build.columns.push_back(c.id);
  build.capture_sent = true;
  plan_parts(build, rows, first, last, readers);
  return true;
}

// Reads the parts at once, then joins them into `whole`.
void run_build(SearchBuild& build) {
  join_parts(build);
  if (build.number_sent && build.whole.ok && !build.stop)
    build.numbering = start_sent_numbering(build.path, build.first_id, build.last_id, build.readers,
                                           build.sendings_changes, build.data_version, build.numbering_reading);
  build.done = true;
}

void join_parts(SearchBuild& build) {
  auto& w = build.whole;
  // Sized once with room to spare, so that the rows' texts rarely go past it; reserved memory is
  // only taken as it is written.
  const std::size_t room = build.text_bytes ? *build.text_bytes : [&] {
    const std::size_t guess = sampled_text_bytes(build);
    return with_room(guess + guess / 4);
  }();
  w.text.resize_and_overwrite(room, [&](char* out, std::size_t n) {
    SharedText shared;
    shared.out = out;
    shared.capacity = n;
    {
      // Each reader reads its part, then takes over the rest of the busiest other's, while any has enough left.
      // The planned parts are found before any reader starts: one that takes over adds a part to
      // the list meanwhile.
      std::vector<BuiltPart*> planned;
      for (std::size_t i = 0; i < build.readers; ++i) planned.push_back(&build.parts[i]);
      std::vector<std::jthread> readers;
      for (std::size_t i = 0; i < planned.size(); ++i)
        readers.emplace_back([&build, &shared, part = planned[i], first = i == 0] {
          read_part(build, *part, shared, first);
          for (BuiltPart* more = part; more->ok && (more = take_over(build));) {
            if (build.taking_over) build.taking_over();
            read_part(build, *more, shared, false);
          }
        });
    }
    return std::min(shared.claimed.load(), n);
  });
  std::vector<BuiltPart*> parts;
  for (auto& p : build.parts) {
    if (!p.ok || build.stop) return;
    parts.push_back(&p);
  }
  std::sort(parts.begin(), parts.end(), [](const BuiltPart* x, const BuiltPart* y) { return x->from < y->from; });
  // The rows read once the text was full, put after it.
  std::size_t over = 0;
  for (const auto* p : parts) over += p->overflow.size();
  if (over) w.text.reserve(with_room(w.text.size() + over));
  for (auto* p : parts) {
    if (!p->overflowed) continue;
    const std::uint64_t base = w.text.size();
    w.text += p->overflow;
    for (std::size_t i = p->first_overflow; i < p->at.size(); ++i) p->at[i] += base;
    p->overflow = std::string();
  }
  // The first part's places and keys, sized for the whole list, are taken as they stand: only the
  // others are copied after them, and the sent dates' inputs on a thread of their own meanwhile.
  auto& first = *parts.front();
  w.ids = std::move(first.ids);
  w.at = std::move(first.at);
  w.size = std::move(first.size);
  w.small = std::move(first.small);
  w.sent_inputs = std::move(first.sent_inputs);
  w.bytes = first.bytes;
  const auto join_sent = [&] {
    for (std::size_t i = 1; i < parts.size(); ++i) {
      w.sent_inputs.append(parts[i]->sent_inputs);
      parts[i]->sent_inputs = SentInputs{};
    }
  };
  {
    std::jthread sent;
    if (build.capture_sent) {
      try {
        sent = std::jthread(join_sent);
      } catch (const std::system_error&) {
        join_sent();  // no thread: joined here
      }
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
      auto& p = *parts[i];
      w.ids.insert(w.ids.end(), p.ids.begin(), p.ids.end());
      w.at.insert(w.at.end(), p.at.begin(), p.at.end());
      w.size.insert(w.size.end(), p.size.begin(), p.size.end());
      w.small.append(p.small);
      w.bytes += p.bytes;
      // Freed as it goes: the peak is the copy and about one part.
      p.ids = {};
      p.at = {};
      p.size = {};
      p.small = SmallKeys{};
    }
  }
  build.parts.clear();
  w.ok = true;
}

// Takes the background build when it read the whole list as it now stands; false when the copy
// must be built here.
bool adopt(SearchCopy& copy, SearchBuild& build, std::int64_t data_version, const std::vector<std::int64_t>& columns) {
  build.wait();
  if (!build.whole.ok || copy.full || build.data_version != data_version || build.columns != columns) return false;
  copy.ids = std::move(build.whole.ids);
  copy.at = std::move(build.whole.at);
  copy.size = std::move(build.whole.size);
  copy.text = std::move(build.whole.text);
  copy.small = std::move(build.whole.small);
  copy.small.sent_stale();
  copy.sent_pending = std::move(build.numbering);
  copy.sent_numbering_started = copy.sent_pending != nullptr;
  copy.sent_facts = std::move(build.sent_facts);
  if (copy.sent_pending) {
    // The file and the sendings as they stood for the rows read (an early build's, known once taken).
    copy.sent_pending->data_version = build.data_version;
    copy.sent_pending->sendings_changes = build.sendings_changes;
  }
  copy.live_bytes = build.whole.bytes;
  copy.columns = columns;
  copy.data_version = data_version;
  copy.built = true;
  return true;
}

// How many rows the list holds and its lowest and highest ids, read in one statement.
struct ListBounds {
  std::int64_t rows = 0, first = 0, last = 0;
};
Result<ListBounds> list_bounds(CampaignDoc& doc) {
  // Current states hold every id in order: the table is not counted again.
  if (const RowStates* states = TRY(current_row_states(doc))) {
    if (states->ids.empty()) return ListBounds{};
    return ListBounds{static_cast<std::int64_t>(states->ids.size()), states->ids.front(), states->ids.back()};
  }
  auto bounds = TRY(store::db(doc.conn.prepare("SELECT count(*), min(id), max(id) FROM recipients")));
  TRY(store::db(bounds.step()));
  return ListBounds{bounds.int64(0), bounds.int64(1), bounds.int64(2)};
}

// The whole list read again over read connections of its own, one for each CPU this process may
// use, as the opening reads it; false when it cannot be (no working file, inside a transaction, a
// short list). Nothing is noted meanwhile: the document's connection waits for it.
Result<bool> build_in_parts(CampaignDoc& doc, SearchCopy& copy, const std::vector<std::int64_t>& columns,
                            std::int64_t data_version) {
  if (doc.work_path.empty() || doc.conn.in_transaction()) return false;
  const auto [rows, first, last] = TRY(list_bounds(doc));
  if (rows == 0 || static_cast<std::size_t>(rows) < copy.read_in_parts_from) return false;
  SearchBuild build;
  build.path = doc.work_path;
  build.columns = columns;
  build.data_version = data_version;
  build.sendings_changes = doc.state_cache->sendings_changes;
  build.number_sent = static_cast<std::size_t>(rows) >= copy.sent_numbering_from;
  plan_parts(build, rows, first, last, std::clamp<std::size_t>(platform::usable_cpus(), 1, 8));
  run_build(build);
  if (!build.whole.ok) return false;
  copy.full = false;
  copy.touched.clear();
  if (build.number_sent) {
    copy.sent_touched.clear();
    copy.sent_full = false;
    copy.sent_watching = true;
  }
  if (!adopt(copy, build, data_version, columns)) return false;
  ++copy.reads_in_parts;
  return true;
}

// A row coming into the copy: its text already at the end of the copy's.
struct AddedRow {
  std::int64_t id;
  std::uint64_t at;
  std::uint32_t size;
  RowSmallKeys small;
};

// Merges rows gone and rows added (each ascending) into the copy, in one pass.
void merge_rows(SearchCopy& copy, const std::vector<std::int64_t>& gone, const std::vector<AddedRow>& added) {
  if (gone.empty() && added.empty()) return;
  std::vector<std::int64_t> ids_out;
  std::vector<std::uint64_t> at_out;
  std::vector<std::uint32_t> size_out;
  SmallKeys small_out;
  const std::size_t n = copy.ids.size() - gone.size() + added.size();
  ids_out.reserve(n);
  at_out.reserve(n);
  size_out.reserve(n);
  small_out.reserve(n);
  std::size_t g = 0, a = 0;  // both ascending, as `ids` was
  const auto take_added = [&] {
    ids_out.push_back(added[a].id);
    at_out.push_back(added[a].at);
    size_out.push_back(added[a].size);
    small_out.push(added[a].small);
    ++a;
  };
  for (std::size_t i = 0; i < copy.ids.size(); ++i) {
    while (a < added.size() && added[a].id < copy.ids[i]) take_added();
    if (g < gone.size() && gone[g] == copy.ids[i]) {
      ++g;
      continue;
    }
    ids_out.push_back(copy.ids[i]);
    at_out.push_back(copy.at[i]);
    size_out.push_back(copy.size[i]);
    small_out.push(
        RowSmallKeys{copy.small.highlight[i], copy.small.consent[i], copy.small.sent[i], false, copy.small.domain[i]});
  }
  while (a < added.size()) take_added();
  copy.ids = std::move(ids_out);
  copy.at = std::move(at_out);
  copy.size = std::move(size_out);
  copy.small.highlight = std::move(small_out.highlight);
  copy.small.consent = std::move(small_out.consent);
  copy.small.sent = std::move(small_out.sent);
  copy.small.domain = std::move(small_out.domain);
  copy.small.odd = copy.small.odd || small_out.odd;
}

// Reads the noted rows again: a changed row's new text goes at the end of `text`, rows gone or
// added are merged in one pass.
Result<void> refresh(CampaignDoc& doc, SearchCopy& copy) {
  std::vector<std::int64_t> ids = copy.touched;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Each row's own sent date, after its cells and small keys: a lookup of its results by token.
  std::string sql = cells_sql(copy.columns);
  sql.insert(sql.rfind(" FROM recipients r"), fmt::format(", {}", SENT_AT_EXPRESSION));
  auto st = TRY(store::db(doc.conn.prepare(sql + " WHERE r.id = ?1")));
  std::string hay;
  std::vector<std::int64_t> gone;
  std::vector<AddedRow> added;
  const bool sent_holds = sent_dates_hold(doc, copy);
  const int keys_at = small_keys_at(copy);
  for (auto id : ids) {
    st.reset();
    st.bind(1, id);
    const bool exists = TRY(store::db(st.step()));
    auto it = std::lower_bound(copy.ids.begin(), copy.ids.end(), id);
    const bool kept = it != copy.ids.end() && *it == id;
    const auto slot = static_cast<std::size_t>(it - copy.ids.begin());
    if (kept) copy.live_bytes -= copy.size[slot];
    if (!exists) {
      if (kept) gone.push_back(id);
      continue;
    }
    const bool ok = row_haystack(st, copy.columns.size(), hay);
    const auto small = read_small_keys(st, keys_at, nullptr, copy.small, sent_holds ? keys_at + small_keys_columns : -1);
    if (kept) {
      put_text(copy, slot, hay, ok);
      copy.small.set(slot, small);
    } else {
      added.push_back(AddedRow{id, copy.text.size(), ok ? static_cast<std::uint32_t>(hay.size()) : 0, small});
      if (ok) copy.text += hay;
      copy.live_bytes += added.back().size;
    }
  }
  merge_rows(copy, gone, added);
  pack_text(copy);
  return {};
}

// Mostly texts that nothing points at any more: packed again, in place of growing for ever.
void pack_text(SearchCopy& copy) {
  if (copy.text.size() > 2 * copy.live_bytes + (std::uint64_t{1} << 20)) {
    std::string packed;
    packed.reserve(with_room(copy.live_bytes));
    for (std::size_t i = 0; i < copy.ids.size(); ++i) {
      const auto from = copy.at[i];
      copy.at[i] = packed.size();
      packed.append(copy.text, from, copy.size[i]);
    }
    copy.text = std::move(packed);
  }
}

// The places among `candidates` (all places when null) whose haystack holds the needle, ascending.
std::vector<std::uint32_t> scan(const SearchCopy& copy, const std::string& needle,
                                const std::vector<std::uint32_t>* candidates) {
  const std::size_t n = candidates ? candidates->size() : copy.ids.size();
  const auto place = [&](std::size_t i) { return candidates ? (*candidates)[i] : static_cast<std::uint32_t>(i); };
  const std::size_t threads = parts_for(static_cast<std::int64_t>(n));
  std::vector<std::vector<std::uint32_t>> parts(threads);
  // Large lists are split over a few threads; each part keeps its order, so the joined hits do.
  in_parts(n, threads, [&](std::size_t t, std::size_t from, std::size_t to) {
    auto& out = parts[t];
    for (std::size_t i = from; i < to; ++i) {
      const auto p = place(i);
      const auto len = copy.size[p];
      if (len < needle.size()) continue;
      if (memmem(copy.text.data() + copy.at[p], len, needle.data(), needle.size())) out.push_back(p);
    }
  });
  if (threads == 1) return std::move(parts[0]);
  std::vector<std::uint32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

void SearchCopy::note_row(std::int64_t id) {
  ++changes;
  // The texts stay as they were: the previous search's hits still hold.
  if (!keys_only) last_valid = false;
  if (sent_watching && !sent_full) {
    if (sent_touched.size() >= max_touched) {
      sent_full = true;
      sent_touched.clear();
      sent_touched.shrink_to_fit();
    } else {
      sent_touched.push_back(id);
    }
  }
  if (!sort_full) {
    if (sort_touched.size() >= max_touched) {
      sort_full = true;
      sort_touched.clear();
      sort_touched.shrink_to_fit();
    } else {
      sort_touched.push_back(id);
    }
  }
  if (keys_only) {
    keys_touched.push_back(id);
    return;
  }
  if (full) return;
  if (touched.size() >= max_touched) {
    full = true;
    touched.clear();
    touched.shrink_to_fit();
    return;
  }
  touched.push_back(id);
}

namespace {

// The document's copy when an edit can be followed in memory: built, nothing left to read again,
// outside a transaction (a rollback fires no trigger).
SearchCopy* copy_to_follow(CampaignDoc& doc) {
  SearchCopy* copy = doc.search_copy && doc.state_cache && doc.search_copy->watch.lock() == doc.state_cache
                         ? doc.search_copy.get()
                         : nullptr;
  if (!copy || !copy->built || copy->pending || copy->full || doc.conn.in_transaction()) return nullptr;
  return copy;
}

// Runs the edit with the copy's notes set aside; the rows it noted, and whether it committed.
std::pair<std::vector<std::int64_t>, bool> run_aside(CampaignDoc& doc, SearchCopy& copy,
                                                     const std::function<Result<std::int64_t>()>& run,
                                                     Result<std::int64_t>& done) {
  copy.keys_only = true;
  copy.keys_touched.clear();
  doc.state_cache->bulk_batches = {};
  done = run();
  copy.keys_only = false;
  std::vector<std::int64_t> ids = std::move(copy.keys_touched);
  copy.keys_touched.clear();
  // Rolled back, or held in a transaction that may be: the rows are read again from the table.
  return {std::move(ids), done && !doc.conn.in_transaction()};
}

// The one batch the edit's bulk deletions filled (or put back, `put_back`); none when it used
// no batch, or more than one.
std::optional<std::int64_t> one_batch(const CampaignDoc& doc, bool put_back) {
  const auto& b = doc.state_cache->bulk_batches;
  if (b.count != 1 || b.put_back != put_back) return std::nullopt;
  return b.last;
}

// Waited for before the copy's texts or places change: a first sort still reading them.
void before_change(SearchCopy& copy) {
  if (auto sort = copy.sorting.lock()) sort->wait();
}

// Keeps the rows at the places marked `gone`, as the copy holds them, under the undo's batch that
// holds them too, for the undo that puts that batch back. A row the copy has still to read again
// is not kept. The oldest kept go past as many rows as the copy holds.
void keep_gone(SearchCopy& copy, const std::vector<std::uint8_t>& gone, std::size_t dropped, std::int64_t batch) {
  std::vector<std::int64_t> unread = copy.touched;
  std::sort(unread.begin(), unread.end());
  auto k = std::make_shared<KeptRows>();
  k->batch = batch;
  k->columns = copy.columns;
  k->sent_known = copy.small.sent_known;
  k->sendings_changes = copy.small.sendings_changes;
  k->ids.reserve(dropped);
  k->at.reserve(dropped);
  k->size.reserve(dropped);
  k->highlight.reserve(dropped);
  k->consent.reserve(dropped);
  k->sent.reserve(dropped);
  k->domain.reserve(dropped);
  for (std::size_t i = 0; i < copy.ids.size(); ++i) {
    if (!gone[i] || (copy.full || std::binary_search(unread.begin(), unread.end(), copy.ids[i]))) continue;
    k->ids.push_back(copy.ids[i]);
    k->at.push_back(k->text.size());
    k->size.push_back(copy.size[i]);
    k->text.append(copy.text, copy.at[i], copy.size[i]);
    k->highlight.push_back(copy.small.highlight[i]);
    k->consent.push_back(copy.small.consent[i]);
    const std::uint32_t sent = copy.small.sent[i];
    k->sent.push_back(sent ? k->sent_texts.number_of_folded(copy.small.sent_texts.text(sent)) : 0);
    const std::uint32_t domain = copy.small.domain[i];
    k->domain.push_back(domain ? k->domain_texts.number_from(copy.small.domain_texts, domain) : 0);
  }
  k->alive = k->ids.size();
  k->dead.assign(k->ids.size(), 0);
  if (k->alive == 0) return;
  const std::size_t room = std::max(copy.ids.size(), k->alive);
  std::size_t held = copy.kept_rows() + k->alive;
  while (held > room && !copy.kept.empty()) {
    held -= copy.kept.front()->alive;
    copy.kept.erase(copy.kept.begin());
  }
  copy.kept.push_back(std::move(k));
}

// Lets the noted rows among `ids` (ascending; every noted row when null) go from the copy, kept
// under `batch` when one bulk deletion filled it; the others are noted again, to be read.
void let_go(SearchCopy& copy, const std::vector<std::int64_t>& noted, const std::vector<std::int64_t>* ids,
            std::optional<std::int64_t> batch) {
  std::vector<std::uint8_t> gone(copy.ids.size(), 0);
  std::size_t dropped = 0;
  for (auto id : noted) {
    auto it = std::lower_bound(copy.ids.begin(), copy.ids.end(), id);
    const bool kept = it != copy.ids.end() && *it == id;
    if (kept && (!ids || std::binary_search(ids->begin(), ids->end(), id))) {
      auto& g = gone[static_cast<std::size_t>(it - copy.ids.begin())];
      dropped += g == 0;
      g = 1;
    } else {
      copy.note_row(id);
    }
  }
  if (dropped == 0) return;
  before_change(copy);
  copy.last_valid = false;
  if (batch) keep_gone(copy, gone, dropped, *batch);
  std::size_t out = 0;
  for (std::size_t i = 0; i < copy.ids.size(); ++i) {
    if (gone[i]) {
      copy.live_bytes -= copy.size[i];
      continue;
    }
    copy.ids[out] = copy.ids[i];
    copy.at[out] = copy.at[i];
    copy.size[out] = copy.size[i];
    copy.small.highlight[out] = copy.small.highlight[i];
    copy.small.consent[out] = copy.small.consent[i];
    if (i < copy.small.sent.size()) copy.small.sent[out] = copy.small.sent[i];
    copy.small.domain[out] = copy.small.domain[i];
    ++out;
  }
  copy.ids.resize(out);
  copy.at.resize(out);
  copy.size.resize(out);
  copy.small.highlight.resize(out);
  copy.small.consent.resize(out);
  if (copy.small.sent.size() > out) copy.small.sent.resize(out);
  copy.small.domain.resize(out);
}

// The noted rows that an undo put back from `batch` taken from those the copy kept of it; a row
// not kept (or kept under other columns) is noted, to be read again.
void put_back(CampaignDoc& doc, SearchCopy& copy, std::vector<std::int64_t>& noted, std::optional<std::int64_t> batch) {
  std::sort(noted.begin(), noted.end());
  noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
  std::vector<std::int64_t> unread = copy.touched;
  std::sort(unread.begin(), unread.end());
  struct Taken {
    KeptRows* from;
    std::size_t i;
  };
  std::vector<Taken> taken;
  std::vector<std::int64_t> read;
  for (auto id : noted) {
    KeptRows* from = nullptr;
    std::size_t i = 0;
    if (batch && !std::binary_search(copy.ids.begin(), copy.ids.end(), id) &&
        !std::binary_search(unread.begin(), unread.end(), id))
      for (auto& k : copy.kept)
        if (auto j = k->find(id); j && k->batch == *batch && k->columns == copy.columns) {
          from = k.get();
          i = *j;
        }
    if (from)
      taken.push_back(Taken{from, i});
    else
      read.push_back(id);
  }
  for (auto id : read) copy.note_row(id);
  if (taken.empty()) return;
  before_change(copy);
  copy.last_valid = false;
  // The sent numbers hold as kept only while the sendings are those they were made from.
  const bool sent_holds = sent_dates_hold(doc, copy);
  bool sent_lost = false;
  std::size_t bytes = 0;
  for (const auto& t : taken) bytes += t.from->size[t.i];
  copy.text.reserve(copy.text.size() + bytes);
  std::vector<AddedRow> added;
  added.reserve(taken.size());
  for (const auto& t : taken) {
    KeptRows& k = *t.from;
    std::uint32_t sent = 0;
    if (!sent_holds || !k.sent_known || k.sendings_changes != copy.small.sendings_changes)
      sent_lost = true;
    else if (const std::uint32_t n = k.sent[t.i])
      sent = copy.small.sent_texts.number_of_folded(k.sent_texts.text(n));
    const std::uint32_t kept_domain = k.domain[t.i];
    const std::uint32_t domain = kept_domain ? copy.small.domain_texts.number_from(k.domain_texts, kept_domain) : 0;
    added.push_back(AddedRow{k.ids[t.i], copy.text.size(), k.size[t.i],
                             RowSmallKeys{k.highlight[t.i], k.consent[t.i], sent, false, domain}});
    copy.text.append(k.text, k.at[t.i], k.size[t.i]);
    copy.live_bytes += k.size[t.i];
    k.kill(t.i);
  }
  std::erase_if(copy.kept, [](const auto& k) { return k->alive == 0; });
  merge_rows(copy, {}, added);
  if (sent_lost) copy.small.sent_stale();
}

}  // namespace

Result<std::int64_t> delete_from_copy(CampaignDoc& doc, std::vector<std::int64_t> ids,
                                      const std::function<Result<std::int64_t>()>& run) {
  SearchCopy* copy = copy_to_follow(doc);
  if (!copy) return run();
  Result<std::int64_t> done = 0;
  auto [noted, committed] = run_aside(doc, *copy, run, done);
  if (!committed) ids.clear();  // every noted row read again
  std::sort(ids.begin(), ids.end());
  let_go(*copy, noted, &ids, one_batch(doc, false));
  return done;
}

Result<std::int64_t> edit_small_key(CampaignDoc& doc, SmallKey which, std::optional<std::int64_t> value,
                                    const std::function<Result<std::int64_t>()>& run) {
  SearchCopy* copy = copy_to_follow(doc);
  if (!copy || copy->small.odd || (value && (*value < 0 || *value > 255))) return run();
  Result<std::int64_t> done = 0;
  auto [ids, committed] = run_aside(doc, *copy, run, done);
  std::uint8_t code = 0;
  if (which == SmallKey::highlight) code = value ? static_cast<std::uint8_t>(*value) : 0;
  else code = !value ? 0 : *value == 1 ? 1 : *value == 0 ? 2 : 0;
  const bool codable = which == SmallKey::consent || !value || *value >= 1;
  auto& keys = which == SmallKey::highlight ? copy->small.highlight : copy->small.consent;
  for (auto id : ids) {
    auto it = std::lower_bound(copy->ids.begin(), copy->ids.end(), id);
    if (committed && codable && it != copy->ids.end() && *it == id)
      keys[static_cast<std::size_t>(it - copy->ids.begin())] = code;
    else
      copy->note_row(id);
  }
  return done;
}

ReplayedRows with_statement(ReplayedRows so_far, ReplayedRows statement) {
  return so_far == ReplayedRows::none || so_far == statement ? statement : ReplayedRows::other;
}

AssignedField assigned_field(std::string_view name, std::int64_t& column) {
  if (name == "email") return AssignedField::address;
  if (name == "domain") return AssignedField::domain;
  if (name.size() < 2 || name[0] != 'c') return AssignedField::other;
  auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), column);
  return ec == std::errc() && end == name.data() + name.size() ? AssignedField::column : AssignedField::other;
}

ReplayedRows replayed_shape(std::string_view shape) {
  if (shape == "DELETE FROM recipients WHERE id=?") return ReplayedRows::deletions;
  constexpr std::string_view head = "UPDATE recipients SET ", tail = " WHERE id=?";
  if (!shape.starts_with(head) || !shape.ends_with(tail)) return ReplayedRows::other;
  std::string_view set = shape.substr(head.size(), shape.size() - head.size() - tail.size());
  // The literals lifted, no comma is left but those between the assignments.
  bool keys = false, cells = false;
  while (!set.empty()) {
    const auto comma = set.find(',');
    const std::string_view one = set.substr(0, comma);
    std::int64_t column = 0;
    if (!one.ends_with("=?")) return ReplayedRows::other;
    const std::string_view name = one.substr(0, one.size() - 2);
    if (name == "highlight" || name == "tracking_consent" || name == "sent_marked_at" || name == "sent_reset")
      keys = true;
    else if (name == "email_key" || name == "domain" || name == "syntax_ok" ||
             assigned_field(name, column) != AssignedField::other)
      cells = true;
    else if (name != "updated_at")
      return ReplayedRows::other;
    set = comma == std::string_view::npos ? std::string_view() : set.substr(comma + 1);
  }
  if (keys && cells) return ReplayedRows::other;
  return cells ? ReplayedRows::cells : ReplayedRows::keys;
}

namespace {

// The small keys of the noted rows (colour, consent, sent date) read again alone; a row whose keys
// cannot be coded, or that the copy does not hold, is noted to be read whole.
Result<void> read_keys_again(CampaignDoc& doc, SearchCopy& copy, std::vector<std::int64_t>& noted) {
  std::sort(noted.begin(), noted.end());
  noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
  const bool sent_holds = sent_dates_hold(doc, copy);
  constexpr int sent_at = small_keys_columns;  // after the columns of small_keys_sql
  auto st = TRY(store::db(doc.conn.prepare(fmt::format("SELECT {}, {} FROM recipients r WHERE r.id = ?1",
                                                       small_keys_sql.substr(2), SENT_AT_EXPRESSION))));
  std::size_t i = 0;
  const auto rest_noted = [&] {
    for (; i < noted.size(); ++i) copy.note_row(noted[i]);
  };
  for (; i < noted.size(); ++i) {
    const std::int64_t id = noted[i];
    auto it = std::lower_bound(copy.ids.begin(), copy.ids.end(), id);
    st.reset();
    st.bind(1, id);
    auto row = st.step();
    if (!row) {
      rest_noted();
      return std::unexpected(campaign_file_error(row.error()));
    }
    RowSmallKeys k;
    if (*row) k = read_small_keys(st, 0, nullptr, copy.small, sent_holds ? sent_at : -1);
    if (!*row || k.odd || it == copy.ids.end() || *it != id) {
      copy.note_row(id);
      continue;
    }
    copy.small.set(static_cast<std::size_t>(it - copy.ids.begin()), k);
  }
  return {};
}

// The noted rows of a committed change of small keys alone (`keys`) have those read again; else
// the rows are noted, to be read whole.
void follow_keys(CampaignDoc& doc, SearchCopy& copy, std::vector<std::int64_t>& noted, bool keys) {
  if (keys && !copy.small.odd) {
    // The change is committed whatever the reading does: a failure leaves the rows noted.
    (void)read_keys_again(doc, copy, noted);
  } else {
    for (auto id : noted) copy.note_row(id);
  }
}

}  // namespace

Result<std::int64_t> edit_keys(CampaignDoc& doc, const std::function<Result<std::int64_t>()>& run) {
  SearchCopy* copy = copy_to_follow(doc);
  if (!copy) return run();
  Result<std::int64_t> done = 0;
  auto [noted, committed] = run_aside(doc, *copy, run, done);
  follow_keys(doc, *copy, noted, committed);
  return done;
}

WrittenCells::Row* WrittenCells::row_at(std::int64_t id, std::size_t& slot) {
  const auto& ids = copy_->ids;
  auto it = std::lower_bound(ids.begin(), ids.end(), id);
  if (it == ids.end() || *it != id) return nullptr;  // a row the copy lacks is read again
  slot = static_cast<std::size_t>(it - ids.begin());
  if (row_of_.empty()) row_of_.assign(ids.size(), 0);
  auto& r = row_of_[slot];
  if (r == 0) {
    // A row that matches nothing cannot be told apart from its cells: read again.
    rows_.push_back(Row{copy_->at[slot], copy_->size[slot], copy_->size[slot] > 0, false});
    r = static_cast<std::uint32_t>(rows_.size());
  }
  return &rows_[r - 1];
}

void WrittenCells::unknown(std::int64_t id) {
  std::size_t slot = 0;
  if (!copy_) return;
  if (Row* row = row_at(id, slot)) row->known = false;
}

void WrittenCells::wrote_domain(std::int64_t id, std::string_view value) {
  std::size_t slot = 0;
  if (!copy_) return;
  Row* row = row_at(id, slot);
  if (!row || !row->known) return;
  row->domain.clear();
  row->domain_written = append_search_cell(row->domain, value);
  row->domain_unlike = row->domain != value;
  if (!row->domain_written) row->known = false;
}

void WrittenCells::wrote(std::int64_t id, std::optional<std::int64_t> column, std::string_view value) {
  std::size_t slot = 0;
  if (!copy_) return;
  Row* row = row_at(id, slot);
  if (!row || !row->known) return;
  const std::size_t fields = copy_->columns.size() + 1;
  std::size_t field = 0;
  if (column) {
    auto col = std::find(copy_->columns.begin(), copy_->columns.end(), *column);
    field = static_cast<std::size_t>(col - copy_->columns.begin()) + 1;
  }
  folded_.clear();
  if (field >= fields || !append_search_cell(folded_, value)) {
    row->known = false;
    return;
  }
  const std::string_view old = row->fresh ? std::string_view(fresh_).substr(row->at, row->size)
                                          : std::string_view(copy_->text).substr(row->at, row->size);
  split_haystack(old, parts_);
  // Cells holding the separator cannot be told apart: read again.
  if (parts_.size() != fields) {
    row->known = false;
    return;
  }
  parts_[field] = folded_;
  hay_.clear();
  for (std::size_t f = 0; f < fields; ++f) {
    if (f) hay_.push_back('\x01');
    hay_ += parts_[f];
  }
  // The row's previous new text, when it is the last one, is written over.
  if (row->fresh && row->at + row->size == fresh_.size()) fresh_.resize(row->at);
  row->at = fresh_.size();
  row->size = static_cast<std::uint32_t>(hay_.size());
  row->fresh = true;
  fresh_ += hay_;
}

void take_written_cells(SearchCopy& copy, std::vector<std::int64_t>& noted, WrittenCells& cells) {
  std::sort(noted.begin(), noted.end());
  noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
  std::vector<std::pair<std::size_t, const WrittenCells::Row*>> taken;
  for (auto id : noted) {
    auto it = std::lower_bound(copy.ids.begin(), copy.ids.end(), id);
    const auto slot = static_cast<std::size_t>(it - copy.ids.begin());
    const WrittenCells::Row* row = nullptr;
    if (it != copy.ids.end() && *it == id && !cells.row_of_.empty() && cells.row_of_[slot])
      row = &cells.rows_[cells.row_of_[slot] - 1];
    if (row && row->known && row->fresh)
      taken.emplace_back(slot, row);
    else
      copy.note_row(id);
  }
  if (taken.empty()) return;
  before_change(copy);
  copy.last_valid = false;
  // A new text no longer than the old one is written over it; the others go after the copy's
  // text when they fit its room, else the copy is packed from both at once (never the text grown
  // and moved, then packed). The copy's places change only here, once the edit is committed.
  std::string& fresh = cells.fresh_;
  std::uint64_t longer = 0;
  for (auto [slot, row] : taken)
    if (row->size > copy.size[slot]) longer += row->size;
  const bool room = longer <= copy.text.capacity() - copy.text.size();
  const std::uint64_t base = copy.text.size();
  for (auto [slot, row] : taken) {
    copy.live_bytes -= copy.size[slot];
    copy.live_bytes += row->size;
    if (room && row->size <= copy.size[slot]) {
      std::memcpy(copy.text.data() + copy.at[slot], fresh.data() + row->at, row->size);
    } else if (room) {
      copy.at[slot] = copy.text.size();
      copy.text.append(fresh, row->at, row->size);
    } else {
      copy.at[slot] = base + row->at;  // in `fresh`, as if appended
    }
    copy.size[slot] = row->size;
    if (row->domain_written) copy.small.domain[slot] = copy.small.domain_texts.number_of_folded(row->domain, row->domain_unlike);
  }
  if (!room) {
    std::string packed;
    packed.reserve(with_room(copy.live_bytes));
    for (std::size_t i = 0; i < copy.ids.size(); ++i) {
      const auto from = copy.at[i];
      copy.at[i] = packed.size();
      if (from >= base)
        packed.append(fresh, from - base, copy.size[i]);
      else
        packed.append(copy.text, from, copy.size[i]);
    }
    copy.text = std::move(packed);
  }
  fresh = std::string();
  pack_text(copy);
}

Result<std::int64_t> edit_cells(CampaignDoc& doc, const std::function<Result<std::int64_t>(WrittenCells&)>& run) {
  SearchCopy* copy = copy_to_follow(doc);
  WrittenCells cells(copy);
  if (!copy) return run(cells);
  Result<std::int64_t> done = 0;
  auto [noted, committed] = run_aside(doc, *copy, [&] { return run(cells); }, done);
  copy->last_valid = false;
  if (committed)
    take_written_cells(*copy, noted, cells);
  else
    for (auto id : noted) copy->note_row(id);
  return done;
}

Result<void> follow_replay(CampaignDoc& doc, const std::function<Result<void>(WrittenCells&)>& run,
                           const std::function<ReplayedRows()>& replayed) {
  SearchCopy* copy = copy_to_follow(doc);
  WrittenCells cells(copy);
  if (!copy) return run(cells);
  Result<std::int64_t> done = 0;
  auto [noted, committed] = run_aside(doc, *copy, [&]() -> Result<std::int64_t> {
    TRY(run(cells));
    return 0;
  }, done);
  const ReplayedRows what = committed ? replayed() : ReplayedRows::other;
  if (what == ReplayedRows::deletions)
    let_go(*copy, noted, nullptr, one_batch(doc, false));
  else if (what == ReplayedRows::restores)
    put_back(doc, *copy, noted, one_batch(doc, true));
  else if (what == ReplayedRows::cells)
    take_written_cells(*copy, noted, cells);
  else
    follow_keys(doc, *copy, noted, what == ReplayedRows::keys);
  TRY(std::move(done));
  return {};
}

namespace {

std::shared_ptr<SentFacts> sent_facts_of(const SentInputs& in) {
  auto facts = std::make_shared<SentFacts>();
  facts->marked.reserve(in.marks.size());
  for (const auto& [place, mark] : in.marks) facts->marked.push_back(in.ids[place]);
  facts->resets.reserve(in.resets.size());
  for (const auto& [place, reset] : in.resets) facts->resets.emplace_back(in.ids[place], reset);
  return facts;
}

}  // namespace

bool sent_facts_hold(const SearchCopy& copy) {
  // While no row was noted since the watch was placed, before the build was taken.
  return copy.sent_facts && copy.sent_watching && !copy.sent_full && copy.sent_touched.empty();
}

std::vector<std::uint8_t> sent_of(const SentFacts& facts, const std::vector<std::int64_t>& ids,
                                  const std::vector<std::int64_t>& listed, const std::vector<std::int64_t>& sent_by) {
  std::vector<std::uint8_t> sent(ids.size(), 0);
  std::size_t p = 0, r = 0;
  for (std::size_t i = 0; i < listed.size() && i < sent_by.size(); ++i) {
    if (sent_by[i] == 0) continue;
    const std::int64_t id = listed[i];
    while (p < ids.size() && ids[p] < id) ++p;
    if (p == ids.size()) break;
    if (ids[p] != id) continue;
    while (r < facts.resets.size() && facts.resets[r].first < id) ++r;
    const std::int64_t reset = r < facts.resets.size() && facts.resets[r].first == id ? facts.resets[r].second : 0;
    sent[p] = sent_by[i] > reset;
  }
  for (const auto id : facts.marked)
    if (const auto at = std::lower_bound(ids.begin(), ids.end(), id); at != ids.end() && *at == id)
      sent[static_cast<std::size_t>(at - ids.begin())] = 1;
  return sent;
}

std::vector<std::uint8_t> sent_at_opening(const SearchCopy& copy, const std::vector<std::int64_t>& sent_by) {
  if (!sent_facts_hold(copy) || sent_by.size() != copy.ids.size()) return {};
  // The numbering lays one sending on each row of the copy: the rows list themselves.
  return sent_of(*copy.sent_facts, copy.ids, copy.ids, sent_by);
}

void OpeningKeys::add(const sqlite::Statement& st, int first) {
  const std::int64_t id = st.int64(0);
  ids.push_back(id);
  if (!st.cell(first).is_null()) sent.marked.push_back(id);
  // A null reset reads as 0: none.
  if (const std::int64_t reset = st.cell(first + 1).int64()) sent.resets.emplace_back(id, reset);
  // A domain that is not a text is left to the SQL, as the copy's keys leave it.
  const auto d = st.cell(first + 2);
  domain.push_back(d.type() == SQLITE_TEXT ? domain_number(d.text_view(), domain_texts) : 0);
}

const OpeningKeys* opening_keys_hold(SearchCopy& copy, std::int64_t data_version) {
  if (copy.opening && (copy.changes != copy.opening_changes || copy.opening_version != data_version))
    copy.opening.reset();
  return copy.opening.get();
}

Result<void> start_search_copy(CampaignDoc& doc, SearchBuildOptions options) {
  if (doc.work_path.empty()) return {};
  // Read (its statement finished) before the watch is made: a function cannot be replaced under a
  // running statement.
  const auto [rows, first, last] = TRY(list_bounds(doc));
  auto early = std::exchange(doc.early_search, nullptr);
  // Kept only beside the opening's copy, whose file they were read from.
  auto opening = doc.state_cache ? std::exchange(doc.state_cache->opening_keys, nullptr) : nullptr;
  if (rows == 0 || rows < options.min_rows) return {};
  auto* copy = TRY(watched_rows(doc));
  if (!copy || copy->built || copy->pending) return {};
  if (early) {
    // Its file held the rows as they stand: no edit came before the watch, now in place. A
    // change of the file from elsewhere is seen by the data version at taking.
    auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
    early->data_version = version.value_or(0);
    early->sendings_changes = doc.state_cache->sendings_changes;
    // The opening's copy is written: its readers now give way to the user's first searches.
    early->behind = true;
    copy->pending = std::move(early);
    // So do the keys the opening's scan of the states read from the same file.
    if (opening) {
      copy->opening = std::move(opening);
      copy->opening_changes = copy->changes;
      copy->opening_version = version.value_or(0);
    }
    // Its sent dates come with it: the rows noted from here on are read again when they are taken.
    copy->sent_touched.clear();
    copy->sent_full = false;
    copy->sent_watching = true;
    return {};
  }
  auto build = std::make_shared<SearchBuild>();
  build->path = doc.work_path;
  auto listed = TRY(list_columns(doc.conn));
  for (const auto& c : listed) build->columns.push_back(c.id);
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  build->data_version = version.value_or(0);
  build->reading = std::move(options.reading);
  build->text_bytes = options.text_bytes;
  build->taking_over = std::move(options.taken_over);
  build->numbering_reading = std::move(options.numbering);
  // The sent dates are numbered after the texts, for a long list: the rows noted from here on are
  // read again when those numbers are taken.
  build->sendings_changes = doc.state_cache->sendings_changes;
  build->number_sent = static_cast<std::size_t>(rows) >= copy->sent_numbering_from && !doc.conn.in_transaction();
  if (build->number_sent) {
    copy->sent_touched.clear();
    copy->sent_full = false;
    copy->sent_watching = true;
  }
  plan_parts(*build, rows, first, last, options.readers);
  // Rows added after the bounds were read are noted by the watch, which is already in place.
  build->runner = std::thread([b = build.get()] { run_build(*b); });
  copy->pending = std::move(build);
  return {};
}

std::shared_ptr<SearchBuild> start_early_search_copy(const std::filesystem::path& file, std::shared_ptr<void> keep,
                                                     SearchBuildOptions options) {
  auto build = std::make_shared<SearchBuild>();
  build->path = file;
  build->keep = std::move(keep);
  build->min_rows = options.min_rows;
  build->reading = std::move(options.reading);
  build->text_bytes = options.text_bytes;
  build->taking_over = std::move(options.taken_over);
  build->numbering_reading = std::move(options.numbering);
  const std::size_t readers = options.readers;
  try {
    build->runner = std::thread([b = build.get(), readers] {
      if (plan_early(*b, readers)) {
        // The texts first, which the first keystroke needs, and the marks and resets they met,
        // which with the sendings' results tell the first criterion on reactions who was sent; the
        // counted results for the sent dates only after them, on a thread of the numbering's own,
        // so that they take nothing from the opening's other readings and hold up no search.
        join_parts(*b);
        if (b->whole.ok && !b->stop) {
          b->sent_facts = sent_facts_of(b->whole.sent_inputs);
          b->numbering =
              start_sent_numbering_of(std::move(b->whole.sent_inputs), b->path, b->keep, b->numbering_reading);
        }
        b->whole.sent_inputs = SentInputs{};
      }
      b->keep.reset();  // the readers' connections are closed: the file may go
      b->done = true;
    });
  } catch (const std::system_error&) {
    return nullptr;  // no thread: the copy is read from the working copy
  }
  return build;
}

Result<SearchCopy*> watched_rows(CampaignDoc& doc) {
  if (!doc.state_cache || !doc.state_cache->watched) return nullptr;
  if (!doc.search_copy || doc.search_copy->watch.lock() != doc.state_cache) {
    auto copy = std::make_shared<SearchCopy>();
    TRY(watch_rows(doc, copy));
    doc.search_copy = std::move(copy);
  }
  return doc.search_copy.get();
}

namespace {

constexpr std::uint64_t each_byte = 0x0101010101010101ull;

// Eight ASCII bytes with their capitals lowered, every byte at once.
std::uint64_t lower_ascii8(std::uint64_t x) {
  const std::uint64_t from_a = x + each_byte * (0x80 - 'A');
  const std::uint64_t past_z = x + each_byte * (0x80 - 'Z' - 1);
  return x | (((from_a ^ past_z) & each_byte * 0x80) >> 2);
}

}  // namespace

bool append_search_cell(std::string& hay, std::string_view cell) {
  // Most cells are ASCII: copied and lowered eight bytes at a time up to the first other byte.
  const std::size_t start = hay.size(), n = cell.size();
  std::size_t i = 0;
  // Grown without being filled first: every byte kept is written below.
  hay.resize_and_overwrite(start + n, [&](char* data, std::size_t) {
    char* out = data + start;
    for (std::uint64_t x; i + 8 <= n; i += 8) {
      std::memcpy(&x, cell.data() + i, 8);
      if (x & each_byte * 0x80) break;
      x = lower_ascii8(x);
      std::memcpy(out + i, &x, 8);
    }
    for (; i < n; ++i) {
      const auto b = static_cast<unsigned char>(cell[i]);
      if (b >= 0x80) break;
      out[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
    return start + i;
  });
  if (i == n) return true;
  // The rest from a code point's start: the fold goes code point by code point.
  if (cor_fold_into(hay, cell.substr(i))) return true;
  hay.resize(start);
  return false;
}

namespace {

// The background numbering's sent dates made the copy's: rows it did not read, or noted since it
// began, are read again here. False when they cannot be (the sendings or another connection changed
// the file meanwhile, too many rows noted).
Result<bool> take_numbers(CampaignDoc& doc, SearchCopy& copy, SentNumbering& n) {
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  if (!n.ok || n.sendings_changes != doc.state_cache->sendings_changes || n.data_version != version.value_or(0) ||
      copy.sent_full)
    return false;
  std::vector<std::int64_t> noted = std::move(copy.sent_touched);
  copy.sent_touched.clear();
  std::sort(noted.begin(), noted.end());
  noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
  std::vector<std::uint32_t> sent(copy.ids.size(), 0);
  std::size_t j = 0;
  for (std::size_t p = 0; p < copy.ids.size(); ++p) {
    const std::int64_t id = copy.ids[p];
    while (j < n.ids.size() && n.ids[j] < id) ++j;
    if (j < n.ids.size() && n.ids[j] == id) sent[p] = n.sent[j];
    else if (!std::binary_search(noted.begin(), noted.end(), id)) return false;
  }
  auto st = TRY(store::db(doc.conn.prepare(fmt::format("SELECT {} FROM recipients r WHERE r.id = ?1", SENT_AT_EXPRESSION))));
  for (auto id : noted) {
    auto it = std::lower_bound(copy.ids.begin(), copy.ids.end(), id);
    if (it == copy.ids.end() || *it != id) continue;
    st.reset();
    st.bind(1, id);
    const bool row = TRY(store::db(st.step()));
    auto& number = sent[static_cast<std::size_t>(it - copy.ids.begin())];
    number = row && !st.is_null(0) ? n.texts.number_of_raw(st.text_view(0)) : 0;
  }
  copy.small.sent = std::move(sent);
  copy.small.sent_texts = std::move(n.texts);
  copy.small.sendings_changes = n.sendings_changes;
  copy.small.sent_known = true;
  return true;
}

// Takes the background numbering once it is over (waited for with `wait`), or starts it the
// first time the copy of a long list is there without its sent dates. Outside a transaction only.
Result<void> follow_sent_numbering(CampaignDoc& doc, SearchCopy& copy, bool wait) {
  if (doc.conn.in_transaction() || !copy.built) return {};
  if (copy.sent_pending && (wait || copy.sent_pending->done)) {
    auto n = std::move(copy.sent_pending);
    n->wait();
    TRY(take_numbers(doc, copy, *n));
    copy.sent_facts.reset();
    copy.sent_watching = false;
    copy.sent_touched.clear();
    copy.sent_full = false;
    return {};
  }
  if (copy.sent_pending || copy.sent_numbering_started || copy.small.sent_known || doc.work_path.empty() ||
      copy.ids.size() < copy.sent_numbering_from)
    return {};
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  copy.sent_facts.reset();  // the rows noted until now are no longer followed
  copy.sent_touched.clear();
  copy.sent_full = false;
  copy.sent_watching = true;
  copy.sent_numbering_started = true;
  copy.sent_pending = start_sent_numbering(doc.work_path, copy.ids.front(), copy.ids.back(),
                                           parts_for(static_cast<std::int64_t>(copy.ids.size())),
                                           doc.state_cache->sendings_changes, version.value_or(0));
  return {};
}

// Brings the copy to the table as it stands: the background build taken, or the copy built here
// when `may_build`; the rows noted read again. False when the copy is not there to use.
Result<bool> bring_up_to_date(CampaignDoc& doc, SearchCopy& copy, bool may_build) {
  // Only a copy about to change waits for a sort still reading it.
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  const std::int64_t data_version = version.value_or(0);
  auto listed = TRY(list_columns(doc.conn));
  std::vector<std::int64_t> columns;
  for (const auto& c : listed) columns.push_back(c.id);
  // Inside a transaction a rollback could undo what is read, and rollbacks fire no trigger: the
  // rows noted stay noted, to be read again once it is over.
  const bool in_transaction = doc.conn.in_transaction();
  // The first search waits for the background build: what is left of it takes no longer than
  // one scan of the table would, since it reads and folds the same cells over several readers.
  if (copy.pending && (may_build || copy.pending->done)) {
    before_change(copy);
    auto build = std::move(copy.pending);
    if (adopt(copy, *build, data_version, columns)) copy.last_valid = false;
  }
  const bool whole = !copy.built || copy.full || copy.data_version != data_version || copy.columns != columns;
  // Past a share of the list, reading the noted rows one by one (about six times a row's share of
  // a whole read) costs more than reading them all over two connections or more.
  const bool many = copy.touched.size() * 12 > copy.ids.size() && copy.ids.size() >= copy.read_in_parts_from;
  if (whole && !may_build) return false;
  if (whole || many) {
    before_change(copy);
    copy.last_valid = false;
    if (!TRY(build_in_parts(doc, copy, columns, data_version))) {
      if (whole) {
        TRY(build(doc, copy, std::move(columns)));
        copy.data_version = data_version;
        if (in_transaction) copy.full = true;
      } else {
        TRY(refresh(doc, copy));
        if (!in_transaction) copy.touched.clear();
      }
    }
  } else if (!copy.touched.empty()) {
    before_change(copy);
    copy.last_valid = false;
    TRY(refresh(doc, copy));
    if (!in_transaction) copy.touched.clear();
  }
  TRY(follow_sent_numbering(doc, copy, false));
  // The rows' results and events too, read again once a change made them stale.
  TRY(follow_tracking_keys(doc));
  return true;
}

}  // namespace

Result<void> take_sent_numbers(CampaignDoc& doc, bool wait) {
  auto* watched = TRY(watched_rows(doc));
  if (!watched) return {};
  return follow_sent_numbering(doc, *watched, wait);
}

Result<const SearchCopy*> ready_search_copy(CampaignDoc& doc) {
  if (doc.conn.in_transaction()) return nullptr;
  auto* watched = TRY(watched_rows(doc));
  if (!watched) return nullptr;
  if (!TRY(bring_up_to_date(doc, *watched, false))) return nullptr;
  return watched;
}

Result<const SearchCopy*> current_search_copy(CampaignDoc& doc) {
  auto* watched = TRY(watched_rows(doc));
  if (!watched) return nullptr;
  if (!TRY(bring_up_to_date(doc, *watched, true))) return nullptr;
  return watched;
}

Result<std::optional<std::vector<std::int64_t>>> search_hits(CampaignDoc& doc, const std::string& needle) {
  using Hits = std::optional<std::vector<std::int64_t>>;
  auto* watched = TRY(watched_rows(doc));
  if (!watched) return Hits{};
  auto& copy = *watched;
  const bool in_transaction = doc.conn.in_transaction();
  TRY(bring_up_to_date(doc, copy, true));
  // A needle that holds the previous one can only be found where the previous one was.
  const bool narrow = copy.last_valid && needle.find(copy.last_needle) != std::string::npos;
  auto places = scan(copy, needle, narrow ? &copy.last_hits : nullptr);
  std::vector<std::int64_t> ids;
  ids.reserve(places.size());
  for (auto p : places) ids.push_back(copy.ids[p]);
  copy.last_needle = needle;
  copy.last_hits = std::move(places);
  copy.last_valid = !in_transaction;
  return Hits{std::move(ids)};
}

}  // namespace ruvarivedo::store
