#pragma once
// Lines of requests read from a file descriptor (a pipe, a socket), each at most `cap` bytes: a
// longer line is reported and skipped as it streams by, never held whole, so a runaway writer
// cannot make the reader take all the memory.
#include <cstddef>
#include <optional>
#include <string>

namespace ruvarivedo::base {

// Requests carry whole recipient lists (a million rows of twenty cells is about 350 MiB); no
// honest one comes near this.
inline constexpr std::size_t max_request_line = std::size_t(1) << 30;

class LineReader {
 public:
  enum class Status { Line, TooLong, End };
  explicit LineReader(int fd, std::size_t cap = max_request_line) : fd_(fd), cap_(cap) {}
  // The next line without its line feed (a last line without one counts too). TooLong: the line
  // went past the cap and was skipped up to its end; `line` is then empty.
  Status next(std::string& line);

 private:
  bool fill();  // false at the end of the input or on a read failure
  // The rest of a long line read straight into it; none when it went past the cap (what was read
  // of it is then in the buffer, to be skipped).
  std::optional<Status> read_long(std::string& line);
  int fd_;
  std::size_t cap_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace ruvarivedo::base
