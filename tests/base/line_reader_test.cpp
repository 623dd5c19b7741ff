/*
 * Sends text to LineReader through a real pipe and compares all it gives back with the expected
 * lines. read_all writes from a second thread while the calling thread reads until End. Each input
 * is tried with several write sizes, because the lines must not depend on where one write stops
 * and the next begins.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/line_reader.hpp"

namespace ruvarivedo::base {
namespace {

// A status with the line that came with it; for TooLong the line is expected to be empty. The
// defaulted comparison lets whole vectors be compared.
struct Read {
  LineReader::Status status;
  std::string line;
  bool operator==(const Read&) const = default;
};

// Everything the reader gives for `input` written through a real pipe in writes of `chunk` bytes.
std::vector<Read> read_all(const std::string& input, std::size_t cap, std::size_t chunk) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  // Writing needs its own thread: a pipe holds a limited number of bytes, so a large input written
  // before any reading would block for good.
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += chunk)
      if (write(fds[1], input.data() + at, std::min(chunk, input.size() - at)) < 0) break;
    // The reader meets the end of its input only once the writing end is closed.
    close(fds[1]);
  });
  std::vector<Read> out;
  LineReader reader(fds[0], cap);
  std::string line;
  for (;;) {
    auto status = reader.next(line);
    if (status == LineReader::Status::End) break;
    out.push_back({status, line});
  }
  // A std::thread destroyed while still joinable ends the program, and this one uses locals of
  // this function.
  writer.join();
  close(fds[0]);
  return out;
}

using S = LineReader::Status;

TEST(LineReader, LinesWhateverTheWritesAndTheCap) {
  const std::string big(300000, 'r');
  const std::string over(1000, 'x');
  const std::string huge(3 << 20, 'h');  // read straight into the line
  struct Case {
    const char* what;
    std::string input;
    std::size_t cap;
    std::vector<Read> expected;
  };
  // The cap does not count the line feed: 999 bytes pass a cap of 999, 1000 give TooLong. An empty
  // line is a line, but a final line feed starts no further one.
  const std::vector<Case> cases = {
      {"short lines, the last one without a line feed", "a\nbb\n\nccc", 100,
       {{S::Line, "a"}, {S::Line, "bb"}, {S::Line, ""}, {S::Line, "ccc"}}},
      {"a long line then the next request in the same write", big + "\nnext\n", 1 << 20,
       {{S::Line, big}, {S::Line, "next"}}},
      {"a line exactly at the cap", std::string(999, 'x') + "\nok\n", 999,
       {{S::Line, std::string(999, 'x')}, {S::Line, "ok"}}},
      {"a line over the cap is skipped, the next one read", over + "\nok\n", 999, {{S::TooLong, ""}, {S::Line, "ok"}}},
      {"a long line over the cap, skipped up to its end", big + big + "\nafter", 400000,
       {{S::TooLong, ""}, {S::Line, "after"}}},
      {"a last line over the cap, without a line feed", over, 999, {{S::TooLong, ""}}},
      {"a line of megabytes then the next request in the same write", huge + "\nnext\nlast", 8 << 20,
       {{S::Line, huge}, {S::Line, "next"}, {S::Line, "last"}}},
      {"a last line of megabytes without a line feed", "a\n" + huge, 8 << 20, {{S::Line, "a"}, {S::Line, huge}}},
      {"a line of megabytes exactly at the cap", huge + "\nok\n", 3 << 20, {{S::Line, huge}, {S::Line, "ok"}}},
      {"a line of megabytes over the cap, skipped up to its end", huge + huge + "\nafter\n", (3 << 20) + 5,
       {{S::TooLong, ""}, {S::Line, "after"}}},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(65536), c.input.size()}) {
      // Tiny writes of megabytes would take too many system calls. The 300006-byte input still
      // goes through in 42858 writes of 7 bytes.
      if (chunk < 65536 && c.input.size() > (std::size_t(1) << 20)) continue;
      if (chunk == 1 && c.input.size() > 10000) continue;
      EXPECT_EQ(read_all(c.input, c.cap, chunk), c.expected) << c.what << ", writes of " << chunk;
    }
}

}  // namespace
}  // namespace ruvarivedo::base
