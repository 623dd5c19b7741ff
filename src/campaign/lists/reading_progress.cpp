/*
 * Keeps one process-wide record of the reading under way, shared by the code that reads and the
 * code that polls it or asks it to stop. The outermost ReadingScope opens and clears the record;
 * in between, reports overwrite its progress and a stop request raises a flag that readers poll.
 * One mutex guards the record, while the flag is atomic so that polling it takes no lock.
 */
#include "campaign/lists/reading_progress.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

struct ReadingRecord {
  std::mutex mutex;
  int readings = 0;
  bool past_last_stop = false;  // a stop asked now would come too late: it is answered false
  std::optional<records::Progress> progress;
  std::function<void(ReadingPhase, std::uint64_t, std::uint64_t)> sink;
};
ReadingRecord& record() {
  static ReadingRecord r;
  return r;
}
std::atomic<bool>& stop_flag() {
  static std::atomic<bool> f{false};
  return f;
}

}  // namespace

// A sink gets the report even when no scope is open; without a sink, a report outside a reading is
// dropped. The sink runs under the lock, so it must not call back into a function here that takes
// it.
void report_reading(ReadingPhase phase, std::uint64_t done, std::uint64_t total) {
  std::lock_guard lock(record().mutex);
  if (record().sink) return record().sink(phase, done, total);
  if (!record().progress) return;
  record().progress = records::Progress{phase == ReadingPhase::decrypt ? "decrypt" : "read", done, total};
}

void set_reading_sink(std::function<void(ReadingPhase, std::uint64_t, std::uint64_t)> sink) {
  std::lock_guard lock(record().mutex);
  record().sink = std::move(sink);
}

bool reading_stopped() { return stop_flag().load(std::memory_order_relaxed); }

CmdError reading_stopped_error() { return cmd_error("Lecture du fichier arrêtée."); }

bool stop_reading() {
  std::lock_guard lock(record().mutex);
  if (!record().readings || record().past_last_stop) return false;
  stop_flag().store(true);
  return true;
}

// Under the record's lock, as stop_reading is: a stop is either seen here or answered false.
bool pass_last_stop() {
  std::lock_guard lock(record().mutex);
  if (stop_flag().load()) return false;
  if (record().readings) record().past_last_stop = true;
  return true;
}

std::optional<records::Progress> reading_progress_snapshot() {
  std::lock_guard lock(record().mutex);
  return record().progress;
}

ReadingScope::ReadingScope() {
  std::lock_guard lock(record().mutex);
  // Only the outermost scope forgets an earlier stop, so a nested one cannot erase a request made
  // meanwhile.
  if (record().readings++ == 0) {
    stop_flag().store(false);
    record().past_last_stop = false;
    record().progress = records::Progress{"read", 0, 0};
  }
}

ReadingScope::~ReadingScope() {
  std::lock_guard lock(record().mutex);
  if (--record().readings == 0) {
    record().progress.reset();
    stop_flag().store(false);
    record().past_last_stop = false;
  }
}

}  // namespace ruvarivedo::lists
