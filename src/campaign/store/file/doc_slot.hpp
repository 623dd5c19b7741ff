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
  // How many calls that do not give way themselves are waiting for the lock: a long read done only
  // for the page's own display gives way to them (doc_lock.hpp). Two such reads never count each
  // other, or each would give way to the other for ever.
  std::atomic<int> waiting{0};
};

using DocState = std::shared_ptr<DocSlot>;

}  // namespace ruvarivedo::store
