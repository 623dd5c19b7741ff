/*
 * Holds the process's single progress slot and cancel flag, each built on first use.
 */
#include "campaign/bodies/send_progress.hpp"

namespace ruvarivedo::bodies {

SendProgressSlot& send_progress_slot() {
  static SendProgressSlot slot;
  return slot;
}

std::atomic<bool>& send_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace ruvarivedo::bodies
