/*
 * Holds a single optional progress record behind a mutex, and a per-thread flag saying who may
 * write it. Beginning an operation sets the flag and fills the record; the report functions then
 * replace it, the update function edits it in place, and ending clears both. Pollers on other
 * threads get copies through the snapshot.
 */
#include "campaign/blocklists/lists_progress.hpp"

#include <cmath>
#include <mutex>

namespace ruvarivedo::blocklists {
namespace {

struct Slot {
  std::mutex mutex;
  std::optional<records::ListsProgress> progress;
};
Slot& slot() {
  static Slot s;
  return s;
}
thread_local bool reporting = false;

// A phase just begun: nothing done yet, its ratio not known.
records::ListsProgress progress_of(std::string phase, std::uint64_t total, std::optional<records::Kind> kind,
                                   std::optional<std::string> caption) {
  return records::ListsProgress{.phase = std::move(phase),
                                .done = 0,
                                .total = total,
                                .kind = kind,
                                .caption = std::move(caption),
                                .ratio = std::nullopt};
}

// An empty slot stays empty here: only begin_lists_progress fills it, so a late report cannot
// revive an ended operation.
void replace(records::ListsProgress p) {
  if (!reporting) return;
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.progress) s.progress = std::move(p);
}

}  // namespace

void begin_lists_progress(const std::string& phase) {
  reporting = true;
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.progress = progress_of(phase, 0, std::nullopt, std::nullopt);
}

void end_lists_progress() {
  reporting = false;
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.progress.reset();
}

void report_lists_progress(const std::string& phase, std::uint64_t total) {
  replace(progress_of(phase, total, std::nullopt, std::nullopt));
}

void report_list_sync_progress(records::Kind kind, const std::optional<std::string>& caption) {
  replace(progress_of("sync", 0, kind, caption));
}

void update_lists_progress(const std::function<void(records::ListsProgress&)>& change) {
  if (!reporting) return;
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.progress) return;
  // Runs with the lock held, so `change` must not call back into these functions: the mutex is not
  // recursive.
  change(*s.progress);
  // A division such as 0.0 / 0.0 in `change` leaves the ratio unknown instead of NaN.
  if (s.progress->ratio && !std::isfinite(*s.progress->ratio)) s.progress->ratio.reset();
}

std::optional<records::ListsProgress> lists_progress_snapshot() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.progress;
}

}  // namespace ruvarivedo::blocklists
