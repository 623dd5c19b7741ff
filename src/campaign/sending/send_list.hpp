#pragma once
// The recipients of a prepared sending, written once when it is prepared and read back one
// request at a time. They live in a private temporary SQLite file of the sending's own (deleted
// when it is closed, even after a crash) with a small page cache: what is sent stays what was
// selected even when the list is edited meanwhile, and the memory a sending takes does not grow
// with the list.
#include <cstdint>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::sending {

class SendList {
 public:
  SendList() = default;
  // `columns`: the number of user-column values each recipient carries.
  static Result<SendList> create(std::size_t columns);

  // In posting order; `seal` ends the writing.
  Result<void> add(const SendRecipient& r);
  Result<void> seal();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Of the recipients written: tracking consent recorded yes, no, or not at all.
  std::uint64_t consent_yes() const { return yes_; }
  std::uint64_t consent_no() const { return no_; }
  std::uint64_t consent_unknown() const { return size_ - yes_ - no_; }

  // The recipients from position `first`, at most `count` of them.
  Result<std::vector<SendRecipient>> read(std::size_t first, std::size_t count) const;

 private:
  store::sqlite::Connection conn_;
  store::sqlite::Statement insert_;
  mutable store::sqlite::Statement select_;
  std::size_t columns_ = 0;
  std::size_t size_ = 0;
  std::uint64_t yes_ = 0, no_ = 0;
  bool writing_ = false;
};

}  // namespace ruvarivedo::sending
