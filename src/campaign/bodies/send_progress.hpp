#pragma once
// The process-wide progress of the sending: written by the send loop while a sending runs (none
// otherwise) and read by send_progress, which the doc_call front answers without the document;
// and the cancel flag that send_cancel sets and the loop reads between requests.
#include <atomic>
#include <mutex>
#include <optional>

#include "campaign/records/doc_info.hpp"

namespace ruvarivedo::bodies {

struct SendProgressSlot {
  std::mutex mutex;
  std::optional<records::SendProgress> progress;
};
SendProgressSlot& send_progress_slot();
std::atomic<bool>& send_cancel_flag();

}  // namespace ruvarivedo::bodies
