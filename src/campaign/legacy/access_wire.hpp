#pragma once
// The frames between the application and its Access reader process, over one local socket: a tag
// byte, then numbers in this machine's byte order and texts as a 32-bit length and their bytes.
// The application's side trusts nothing it reads: a frame cut short, an unknown tag or a length
// past its bound is a dead reader, never a misreading.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/legacy/legacy_value.hpp"

namespace ruvarivedo::legacy::wire {

// Requests, application to reader.
inline constexpr char op_catalog = 'C';  // -> names or error
inline constexpr char op_shape = 'S';    // name -> shape or error
inline constexpr char op_table = 'T';    // name -> shape, rows, end; or error
// Answers, reader to application.
inline constexpr char opened = 'O';
inline constexpr char failed = 'E';  // the reader's own (translated) error text
inline constexpr char names = 'N';
inline constexpr char shape = 'H';
inline constexpr char row = 'R';
inline constexpr char end = 'Z';  // the database's count of skipped rows so far

// Above what a table of a real campaign has; a text is a decoded memo at most.
inline constexpr std::uint32_t max_columns = 4096;
inline constexpr std::uint32_t max_names = 1 << 16;
inline constexpr std::uint32_t max_text_bytes = std::uint32_t(160) << 20;

class FrameOut {
 public:
  explicit FrameOut(int fd) : fd_(fd) {}
  void tag(char t) { buf_ += t; }
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void i64(std::int64_t v) { raw(&v, sizeof v); }
  void f64(double v) { raw(&v, sizeof v); }
  void text(std::string_view s);
  void value(const LegacyValue& v);
  // Sends what is buffered; false when the other side is gone.
  bool flush();
  // Sends once enough is buffered, so rows go out in large writes.
  bool flush_when_full() { return buf_.size() < (std::size_t(1) << 20) || flush(); }

 private:
  void raw(const void* p, std::size_t n) { buf_.append(static_cast<const char*>(p), n); }
  int fd_;
  std::string buf_;
};

class FrameIn {
 public:
  explicit FrameIn(int fd) : fd_(fd), buf_(std::size_t(1) << 20) {}
  // False at the end of the stream or on a read error.
  bool tag(char& t) { return raw(&t, 1); }
  bool u32(std::uint32_t& v) { return raw(&v, sizeof v); }
  bool i64(std::int64_t& v) { return raw(&v, sizeof v); }
  bool f64(double& v) { return raw(&v, sizeof v); }
  bool text(std::string& s, std::uint32_t limit = max_text_bytes);
  bool value(LegacyValue& v);

 private:
  bool raw(void* p, std::size_t n);
  int fd_;
  std::vector<char> buf_;
  std::size_t at_ = 0, end_ = 0;
};

}  // namespace ruvarivedo::legacy::wire
