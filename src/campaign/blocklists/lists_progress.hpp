#pragma once
// The process-wide progress of the running account-lists operation, polled by lists_progress.
// Only a thread that began an operation writes into it: a synchronisation run by another road
// (before a sending, say) never changes what the page is watching.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "campaign/records/blocklist_records.hpp"

namespace ruvarivedo::blocklists {

void begin_lists_progress(const std::string& phase);
void end_lists_progress();
// {phase, done 0, total}.
void report_lists_progress(const std::string& phase, std::uint64_t total);
// {"sync", kind, caption}: the list now synchronised.
void report_list_sync_progress(records::Kind kind, const std::optional<std::string>& caption);
// Changes the record in place (done, ratio ...).
void update_lists_progress(const std::function<void(records::ListsProgress&)>& change);
// A copy of the record; none when idle.
std::optional<records::ListsProgress> lists_progress_snapshot();

// Begins an operation on construction (when asked) and always ends it.
class ListsPhase {
 public:
  explicit ListsPhase(const std::string& phase, bool enabled = true) : enabled_(enabled) {
    if (enabled_) begin_lists_progress(phase);
  }
  ~ListsPhase() {
    if (enabled_) end_lists_progress();
  }
  ListsPhase(const ListsPhase&) = delete;
  ListsPhase& operator=(const ListsPhase&) = delete;

 private:
  bool enabled_;
};

}  // namespace ruvarivedo::blocklists
