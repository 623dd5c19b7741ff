/*
 * Gives out the view's ids, from the head of a pending order when that is enough, otherwise from
 * the whole order, which the first full read waits for and takes over.
 */
#include "campaign/store/file/view_ids.hpp"

namespace ruvarivedo::store {

std::vector<std::int64_t> ViewIds::slice(std::size_t from, std::size_t to) const {
  const auto& ids = pending_ && to <= pending_->head.size() ? pending_->head : all();
  return std::vector<std::int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                   ids.begin() + static_cast<std::ptrdiff_t>(to));
}

const std::vector<std::int64_t>& ViewIds::all() const {
  if (pending_) {
    pending_->wait();
    ids_ = std::move(pending_->ids);
    kept_ = std::move(pending_->kept);
    pending_.reset();
  }
  return shared_ ? *shared_ : ids_;
}

std::shared_ptr<KeptSort> ViewIds::take_kept() {
  // Brings in the kept order of a pending view before it is handed out.
  all();
  return std::move(kept_);
}

}  // namespace ruvarivedo::store
