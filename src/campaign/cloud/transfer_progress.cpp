/*
 * Keeps one progress record for the whole process behind a mutex: a begin replaces it, an update
 * changes its counts, a clear empties it and a snapshot hands out a copy.
 */
#include "campaign/cloud/transfer_progress.hpp"

#include <mutex>
#include <string>

namespace ruvarivedo::cloud {
namespace {

struct Record {
  std::mutex mutex;
  std::optional<records::Progress> progress;
};
Record& record() {
  static Record r;
  return r;
}

}  // namespace

void begin_transfer_progress(std::string_view phase) {
  std::lock_guard lock(record().mutex);
  record().progress = records::Progress{std::string(phase), 0, 0};
}

void update_transfer_progress(std::uint64_t done, std::uint64_t total) {
  std::lock_guard lock(record().mutex);
  // A report that arrives after the clear finds no record and is dropped, so it cannot revive a
  // finished transfer.
  if (record().progress) record().progress->done = done, record().progress->total = total;
}

void clear_transfer_progress() {
  std::lock_guard lock(record().mutex);
  record().progress.reset();
}

std::optional<records::Progress> transfer_progress_snapshot() {
  std::lock_guard lock(record().mutex);
  return record().progress;
}

}  // namespace ruvarivedo::cloud
