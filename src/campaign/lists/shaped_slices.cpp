/*
 * Turns source rows into the cells and consents a store insert takes, and hands out a CSV file's
 * remaining rows slice by slice. RowShaper counts and drops blank rows and lays out the others;
 * CsvSlices::read fills a slice through it. With a thread, run() queues slices in ready_ and
 * next() takes them from the front, giving its emptied slice back through spare_; without one,
 * next() calls read() itself. One mutex guards both queues, quit_ and thrown_, and changed_ wakes
 * either side.
 */
#include "campaign/lists/shaped_slices.hpp"

#include <algorithm>
#include <utility>

#include "base/try.hpp"
#include "campaign/lists/import_table.hpp"
#include "campaign/store/recipients/consent.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

// Slices read ahead of the one being inserted, at most: enough to keep the reader busy while the
// insert runs, little memory beside the file's.
constexpr std::size_t slices_ahead = 2;

}  // namespace

CmdError source_changed() { return cmd_error("La source a changé depuis l'aperçu : relancez l'import."); }

void ShapedSlice::clear() {
  rows.text.clear(), rows.ends.clear(), rows.firsts.clear(), rows.cols.clear();
  consents.clear();
  skipped_empty = consent_yes = consent_unreadable = 0;
}

RowShaper::RowShaper(const std::vector<std::optional<std::int64_t>>& column_of, std::size_t email_col,
                     std::optional<std::size_t> consent_col)
    : email_col_(email_col), consent_col_(consent_col) {
  // The two vectors stay parallel: column_of {7, none, 9} gives sources_ {0, 2} and ids_ {7, 9},
  // so cells are written in the order of column_ids().
  for (std::size_t c = 0; c < column_of.size(); ++c)
    if (column_of[c]) sources_.push_back(c), ids_.push_back(*column_of[c]);
}

void RowShaper::add(std::span<const std::string_view> row, ShapedSlice& to) const {
  write(std::all_of(row.begin(), row.end(), is_blank),
        [&](std::size_t c) { return c < row.size() ? row[c] : std::string_view(); }, to);
}

void RowShaper::add(const store::CellRows& rows, std::size_t r, ShapedSlice& to) const {
  bool blank = true;
  rows.for_each_stored(r, [&](std::size_t, std::string_view text) { blank = blank && is_blank(text); });
  write(blank, [&](std::size_t c) { return rows.cell(r, c); }, to);
}

template <class Cell>
void RowShaper::write(bool blank, Cell&& cell, ShapedSlice& to) const {
  if (blank) {
    ++to.skipped_empty;
    return;
  }
  to.rows.begin_row();
  to.rows.add_cell(trim_cell(cell(email_col_)));
  for (std::size_t c : sources_) to.rows.add_cell(trim_cell(cell(c)));
  std::optional<bool> consent;
  if (consent_col_) {
    std::string_view text = cell(*consent_col_);
    const auto v = store::parse_consent_value(text);
    if (v == store::ConsentValue::yes) consent = true, ++to.consent_yes;
    if (v == store::ConsentValue::no) consent = false;
    // Only a value with text left after trimming can count as unreadable, so an empty cell does
    // not.
    std::string_view trimmed = trim_cell(text);
    if (!trimmed.empty() && store::parse_consent_value(trimmed) == store::ConsentValue::unknown)
      ++to.consent_unreadable;
  }
  to.consents.push_back(consent);
}

CsvSlices::CsvSlices(CsvFile& csv, RowShaper shaper, std::size_t width, std::size_t widest, bool threaded)
    : csv_(csv), shaper_(std::move(shaper)), width_(width), widest_(widest) {
  // Started in the body, once the members run() uses are built; from here the caller must leave
  // csv alone until the reader is joined.
  if (threaded) reader_ = std::thread([this] { run(); });
}

CsvSlices::~CsvSlices() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, or the reader could test it just before and then sleep through the
    // notification.
    quit_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

Result<bool> CsvSlices::read(ShapedSlice& slice) {
  while (slice.rows.size() < insert_slice) {
    if (!TRY(csv_.next(cells_))) {
      // widest_ starts from the caller's value and grows with each record: with width_ 5, a file
      // whose records reach only 4 cells fails here at its end, while a record of 6 cells fails at
      // once below.
      if (widest_ != width_) return std::unexpected(source_changed());
      return false;
    }
    if (cells_.size() > width_) return std::unexpected(source_changed());
    widest_ = std::max(widest_, cells_.size());
    shaper_.add(cells_, slice);
  }
  return true;
}

void CsvSlices::run() {
  for (;;) {
    ShapedSlice slice;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) slice = std::move(spare_.back()), spare_.pop_back();
    }
    Result<bool> more = false;
    try {
      more = read(slice);
    } catch (...) {
      std::lock_guard lock(mutex_);
      thrown_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    const bool last = !more || !*more;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return quit_ || ready_.size() < slices_ahead; });
      if (quit_) return;
      ready_.push_back({std::move(slice), std::move(more)});
    }
    changed_.notify_all();
    if (last) return;
  }
}

Result<bool> CsvSlices::next(ShapedSlice& out) {
  out.clear();
  if (ended_) return false;
  if (!reader_.joinable()) {
    auto more = read(out);
    ended_ = !more || !*more;
    return more;
  }
  Read got{{}, false};
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || thrown_; });
    // Slices queued before the exception are handed out first; it is rethrown once the queue is
    // empty.
    if (ready_.empty()) std::rethrow_exception(thrown_);
    got = std::move(ready_.front());
    ready_.pop_front();
    // out was cleared on entry, so the slice put in spare_ comes back empty to read(), which only
    // appends.
    std::swap(out, got.slice);
    spare_.push_back(std::move(got.slice));
  }
  changed_.notify_all();
  ended_ = !got.more || !*got.more;
  return std::move(got.more);
}

}  // namespace ruvarivedo::lists
