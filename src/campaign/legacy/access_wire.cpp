/*
 * Writes and reads the frames that pass between two processes over a socket. FrameOut gathers
 * bytes in memory and sends them on flush, while FrameIn draws every tag, number and text through
 * raw, which refills one buffer from the descriptor. The two value methods must treat each kind
 * alike, since only the kind byte tells the receiver what follows.
 */
#include "campaign/legacy/access_wire.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ruvarivedo::legacy::wire {

using Kind = LegacyValue::Kind;

void FrameOut::text(std::string_view s) {
  u32(static_cast<std::uint32_t>(s.size()));
  buf_.append(s);
}

void FrameOut::value(const LegacyValue& v) {
  tag(static_cast<char>(v.kind));
  switch (v.kind) {
    case Kind::boolean:
    case Kind::byte:
    case Kind::int16:
    case Kind::int32:
    case Kind::int64: i64(v.integer); break;
    case Kind::single:
    case Kind::real:
    case Kind::datetime: f64(v.real); break;
    case Kind::text:
    case Kind::as_text: text(v.text); break;
    case Kind::null:
    case Kind::binary: break;
  }
}

bool FrameOut::flush() {
  std::string_view rest = buf_;
  while (!rest.empty()) {
    // A socket: the other side's end gives EPIPE here, never a signal.
    const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buf_.clear();
  return true;
}

bool FrameIn::raw(void* p, std::size_t n) {
  auto* out = static_cast<char*>(p);
  while (n > 0) {
    if (at_ == end_) {
      const ssize_t got = ::read(fd_, buf_.data(), buf_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      at_ = 0, end_ = static_cast<std::size_t>(got);
    }
    // A field may straddle two reads: with 3 bytes left and 8 wanted, 3 are copied, the buffer is
    // refilled, then the other 5 follow.
    const std::size_t take = std::min(n, end_ - at_);
    std::memcpy(out, buf_.data() + at_, take);
    at_ += take, out += take, n -= take;
  }
  return true;
}

bool FrameIn::text(std::string& s, std::uint32_t limit) {
  std::uint32_t n = 0;
  // The length is checked before the resize, so a garbled one cannot claim gigabytes.
  if (!u32(n) || n > limit) return false;
  s.resize(n);
  return raw(s.data(), n);
}

bool FrameIn::value(LegacyValue& v) {
  char k = 0;
  // Compared unsigned: as a signed char, byte 200 would be -56 and slip under the bound.
  if (!tag(k) || static_cast<unsigned char>(k) > static_cast<unsigned char>(Kind::binary)) return false;
  v.kind = static_cast<Kind>(k);
  // Callers reuse a value from row to row, so what the last row left is cleared first.
  v.integer = 0, v.real = 0;
  v.text.clear();
  switch (v.kind) {
    case Kind::boolean:
    case Kind::byte:
    case Kind::int16:
    case Kind::int32:
    case Kind::int64: return i64(v.integer);
    case Kind::single:
    case Kind::real:
    case Kind::datetime: return f64(v.real);
    case Kind::text:
    case Kind::as_text: return text(v.text);
    case Kind::null:
    case Kind::binary: return true;
  }
  return false;
}

}  // namespace ruvarivedo::legacy::wire
