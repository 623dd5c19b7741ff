#pragma once
// The slot of the open campaign, shared by every doc_call run.
#include <atomic>
#include <memory>
#include <mutex>

namespace ruvarivedo::store {

struct CampaignDoc;

struct DocSlot {
  std::mutex mutex;
  std::shared_ptr<CampaignDoc> doc;  // empty while no campaign is open
  bool unusable = false;             // a body failed while holding the lock: never used again
  // How many calls are waiting for the lock: a long read done only for the page's own display
  // gives way to them (doc_lock.hpp).
  std::atomic<int> waiting{0};
};

using DocState = std::shared_ptr<DocSlot>;

}  // namespace ruvarivedo::store
