#include "base/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace ruvarivedo::base {

bool LineReader::fill() {
  if (ended_) return false;
  buffer_.erase(0, at_);
  at_ = 0;
  constexpr std::size_t step = 1 << 16;
  std::size_t had = buffer_.size();
  buffer_.resize(had + step);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + had, step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      buffer_.resize(had);
      ended_ = true;
      return false;
    }
    buffer_.resize(had + std::size_t(n));
    return true;
  }
}

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  bool skipping = false;
  for (;;) {
    const char* start = buffer_.data() + at_;
    const std::size_t avail = buffer_.size() - at_;
    const void* nl = avail ? std::memchr(start, '\n', avail) : nullptr;
    const std::size_t take = nl ? std::size_t(static_cast<const char*>(nl) - start) : avail;
    if (!skipping && line.size() + take > cap_) {
      skipping = true;
      line.clear();
      line.shrink_to_fit();
    }
    if (!skipping) {
      // A line of many megabytes (a list of rows) grows in a few large steps: each step copies
      // and touches all it holds again, and reserved pages cost nothing until written.
      if (line.size() + take > line.capacity() && line.size() >= (std::size_t(1) << 24))
        line.reserve(std::min(cap_, std::max(line.size() + take, line.capacity() * 8)));
      line.append(start, take);
    }
    at_ += take;
    if (nl) {
      ++at_;
      return skipping ? Status::TooLong : Status::Line;
    }
    if (!fill()) {
      if (skipping) return Status::TooLong;
      return line.empty() ? Status::End : Status::Line;
    }
  }
}

}  // namespace ruvarivedo::base
