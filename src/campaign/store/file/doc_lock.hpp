#pragma once
// The lock of the open campaign's slot, taken by every command and by the sending, with its
// permanent unusable mark.
#include <exception>
#include <functional>
#include <mutex>
#include <type_traits>

#include "base/cmd_error.hpp"
#include "base/try.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::store {

// The DocState lock. A fault that unwinds while the lock is held marks the slot unusable for the
// rest of the process's life: the document may be half changed, so nobody touches it again.
class DocLock {
 public:
  explicit DocLock(DocSlot& slot) : slot_(&slot), lock_(waited_for(slot)), uncaught_(std::uncaught_exceptions()) {}
  // Taken by a read that gives way itself: it waits without counting among the waiting calls.
  struct GivingWay {};
  DocLock(DocSlot& slot, GivingWay) : slot_(&slot), lock_(slot.mutex), uncaught_(std::uncaught_exceptions()) {}
  DocLock(DocLock&& o) noexcept : slot_(o.slot_), lock_(std::move(o.lock_)), uncaught_(o.uncaught_) {}
  DocLock& operator=(DocLock&&) = delete;
  DocLock(const DocLock&) = delete;
  DocLock& operator=(const DocLock&) = delete;
  ~DocLock() { release(); }

  DocSlot& slot() const { return *slot_; }
  bool unusable() const { return slot_->unusable; }
  CampaignDoc* doc() const { return slot_->doc.get(); }

  // Lets the lock go early; the mark is set when a fault is unwinding at that moment.
  void release() {
    if (!lock_.owns_lock()) return;
    if (std::uncaught_exceptions() > uncaught_) slot_->unusable = true;
    lock_.unlock();
  }

 private:
  static std::unique_lock<std::mutex> waited_for(DocSlot& slot) {
    slot.waiting.fetch_add(1);
    std::unique_lock<std::mutex> lock(slot.mutex);
    slot.waiting.fetch_sub(1);
    return lock;
  }
  DocSlot* slot_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_;
};

// "Le document est inaccessible, relancez l'application."
CmdError document_unusable_error();
// "Aucune campagne ouverte."
CmdError no_campaign_error();

// Takes the lock and refuses an unusable slot.
Result<DocLock> lock_usable(const DocState& state);
// The same, refusing also a slot without an open campaign: the lock then holds a document.
Result<DocLock> lock_open_doc(const DocState& state);

// The frame of every piece of work on the open campaign: the lock, the two refusals above, then
// `work` on the document under the lock (a fault unwinding out of it marks the slot). The work
// answers a Result of anything; its failure is answered unchanged.
template <class Work>
auto with_open_doc(const DocState& state, Work&& work) -> std::invoke_result_t<Work, CampaignDoc&> {
  auto guard = TRY(lock_open_doc(state));
  return std::invoke(std::forward<Work>(work), *guard.doc());
}

// The frame of a long read made only for what the page displays beside the list (the step bar):
// `work` runs under the lock as with_open_doc does, but a call that comes to wait for the lock
// meanwhile interrupts its statements; the lock is then let go to that call and `work` runs again
// from the start once it is through, whatever the interrupted run answered. Only calls that do not
// give way themselves interrupt it: two such reads at once run one after the other.
Result<void> giving_way(const DocState& state, const std::function<Result<void>(CampaignDoc&)>& work);

}  // namespace ruvarivedo::store
