#pragma once
// The one Cloud transfer under way, behind a lock of its own: written by the transfer holding the
// document and by the API client's progress callback, read by transfer_progress without the
// document, so that the page can show a bar while the document is held.
#include <cstdint>
#include <optional>
#include <string_view>

#include "campaign/records/cloud_records.hpp"

namespace ruvarivedo::cloud {

void begin_transfer_progress(std::string_view phase);
// Replaces done and total of the phase under way; nothing when no transfer runs.
void update_transfer_progress(std::uint64_t done, std::uint64_t total);
void clear_transfer_progress();
std::optional<records::Progress> transfer_progress_snapshot();

// Clears the record when a transfer returns, whichever way it returns.
struct TransferScope {
  explicit TransferScope(std::string_view phase) { begin_transfer_progress(phase); }
  ~TransferScope() { clear_transfer_progress(); }
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;
};

}  // namespace ruvarivedo::cloud
