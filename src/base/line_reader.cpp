/*
 * Cuts the bytes of a descriptor into lines. next() takes what the buffer holds and calls fill()
 * for more; once an unfinished line reaches 1 MiB, read_long() reads straight into it instead.
 * Bytes read past a line feed stay in the buffer for the next call, so nothing else may read the
 * descriptor in between. A read failure ends the input just as its real end does.
 */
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

std::optional<LineReader::Status> LineReader::read_long(std::string& line) {
  // next() has already moved every buffered byte into the line, so clearing loses nothing.
  buffer_.clear();
  at_ = 0;
  constexpr std::size_t step = 1 << 20;
  for (;;) {
    const std::size_t had = line.size();
    // The line holds at most cap_ bytes here, so there is room for at least one; the byte past the
    // cap shows whether the line goes on.
    const std::size_t room = std::min(step, cap_ + 1 - had);
    if (had + room > line.capacity()) line.reserve(std::min(cap_ + 1, std::max(had + room, line.capacity() * 8)));
    ssize_t n = 0;
    line.resize_and_overwrite(had + room, [&](char* p, std::size_t) {
      do n = ::read(fd_, p + had, room);
      while (n < 0 && errno == EINTR);
      return had + (n > 0 ? std::size_t(n) : 0);
    });
    if (n <= 0) {
      ended_ = true;
      return Status::Line;
    }
    if (line.size() > cap_) {
      // The last chunk goes back for next() to judge: a line of exactly cap_ bytes whose line feed
      // was the extra byte is still returned, a longer one is skipped.
      buffer_.assign(line, had);
      line.resize(had);
      return std::nullopt;
    }
    if (const void* nl = std::memchr(line.data() + had, '\n', std::size_t(n))) {
      const std::size_t end = std::size_t(static_cast<const char*>(nl) - line.data());
      buffer_.assign(line, end + 1);
      line.resize(end);
      return Status::Line;
    }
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
    // Checked before appending: with a cap of 10, 8 bytes held and 3 more to take start the
    // skipping.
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
    // A line of megabytes is read into its own room: no copy through the buffer.
    if (!skipping && !ended_ && line.size() >= (std::size_t(1) << 20)) {
      if (auto status = read_long(line)) return *status;
      continue;
    }
    if (!fill()) {
      if (skipping) return Status::TooLong;
      return line.empty() ? Status::End : Status::Line;
    }
  }
}

}  // namespace ruvarivedo::base
