/*
 * Each poll copies out one moment's state or raises a stop request and leaves its context argument
 * unused, so the page has to ask again to see any change.
 */
#include "campaign/bodies/poll_bodies.hpp"

#include <mutex>

#include "campaign/blocklists/lists_progress.hpp"
#include "campaign/bodies/send_progress.hpp"
#include "campaign/cloud/transfer_progress.hpp"
#include "campaign/lists/reading_progress.hpp"

namespace ruvarivedo::bodies {

Result<bool> send_cancel(DocCallContext&) {
  auto& slot = send_progress_slot();
  // The test and the store share one lock, so the flag is raised only while a progress record is
  // present.
  std::lock_guard lock(slot.mutex);
  if (!slot.progress) return false;
  send_cancel_flag().store(true);
  return true;
}

Result<std::optional<records::SendProgress>> send_progress(DocCallContext&) {
  auto& slot = send_progress_slot();
  std::lock_guard lock(slot.mutex);
  // The copy is made before the lock is released.
  return slot.progress;
}

Result<std::optional<records::ListsProgress>> lists_progress(DocCallContext&) {
  return blocklists::lists_progress_snapshot();
}

Result<std::optional<records::Progress>> transfer_progress(DocCallContext&) {
  return cloud::transfer_progress_snapshot();
}

Result<std::optional<records::Progress>> import_progress(DocCallContext&) { return lists::reading_progress_snapshot(); }

Result<bool> import_stop(DocCallContext&) { return lists::stop_reading(); }

}  // namespace ruvarivedo::bodies
