#pragma once
// The ordered row ids of the grid's view. A long sort can hand its first page over at once and
// finish the whole order on threads of its own: the ids past that page are then waited for by
// whatever reads them, so that every reader sees the finished order and nothing else.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ruvarivedo::store {

struct KeptSort;

// An order being finished in the background. `head` is the start of the order as it will be;
// `wait` returns once `ids` (the whole order) and `kept` are there.
struct PendingView {
  std::vector<std::int64_t> head;
  std::size_t size = 0;
  std::vector<std::int64_t> ids;
  std::shared_ptr<KeptSort> kept;
  std::atomic<bool> finished{false};  // `ids` and `kept` are there: waiting costs nothing
  virtual void wait() = 0;
  virtual ~PendingView() = default;
};

// The list carries a stamp that grows at each change of the list: a reader that names the stamp of
// the list it showed learns whether the list moved since.
class ViewIds {
 public:
  ViewIds() = default;
  ViewIds(std::vector<std::int64_t> ids) : ids_(std::move(ids)) {}
  explicit ViewIds(std::shared_ptr<PendingView> pending) : pending_(std::move(pending)) {}
  // A list another holder keeps too (the finder's rows): read in place, copied only once edited.
  explicit ViewIds(std::shared_ptr<const std::vector<std::int64_t>> shared) : shared_(std::move(shared)) {}
  // Moved only: two lists sharing one order being finished would each take it.
  ViewIds(ViewIds&&) = default;
  ViewIds& operator=(ViewIds&& other) {
    ids_ = std::move(other.ids_);
    shared_ = std::move(other.shared_);
    pending_ = std::move(other.pending_);
    kept_ = std::move(other.kept_);
    ++stamp_;
    return *this;
  }
  ViewIds(const ViewIds&) = delete;
  ViewIds& operator=(const ViewIds&) = delete;
  ViewIds& operator=(std::vector<std::int64_t> ids) {
    pending_.reset();
    shared_.reset();
    ids_ = std::move(ids);
    ++stamp_;
    return *this;
  }

  std::uint64_t stamp() const { return stamp_; }

  std::size_t size() const { return pending_ ? pending_->size : shared_ ? shared_->size() : ids_.size(); }
  bool empty() const { return size() == 0; }
  bool pending() const { return pending_ != nullptr; }
  bool finished() const { return !pending_ || pending_->finished; }
  std::int64_t operator[](std::size_t i) const {
    if (pending_ && i < pending_->head.size()) return pending_->head[i];
    return all()[i];
  }
  std::int64_t back() const { return all().back(); }
  // The ids in [from, to): a page inside the head waits for nothing.
  std::vector<std::int64_t> slice(std::size_t from, std::size_t to) const;

  // The whole order, waited for when it is still being finished.
  const std::vector<std::int64_t>& all() const;
  std::vector<std::int64_t>& edit() {
    ++stamp_;
    if (shared_) ids_ = *std::exchange(shared_, nullptr);
    return const_cast<std::vector<std::int64_t>&>(all());
  }
  auto begin() const { return all().begin(); }
  auto end() const { return all().end(); }
  const std::int64_t* data() const { return all().data(); }

  // The kept order the background made, once, after the whole order is there.
  std::shared_ptr<KeptSort> take_kept();

  friend bool operator==(const ViewIds& a, const std::vector<std::int64_t>& b) { return a.all() == b; }

 private:
  mutable std::vector<std::int64_t> ids_;
  std::shared_ptr<const std::vector<std::int64_t>> shared_;
  mutable std::shared_ptr<PendingView> pending_;
  mutable std::shared_ptr<KeptSort> kept_;
  std::uint64_t stamp_ = 1;
};

}  // namespace ruvarivedo::store
