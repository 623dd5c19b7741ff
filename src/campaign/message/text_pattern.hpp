#pragma once
// A regular expression compiled once per process, on first use (UTF, Unicode properties, JIT
// when the machine has it), then matched by any number of threads at once: the compiled code is
// read-only and each thread keeps its own match data.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

namespace ruvarivedo::message {

struct Span {
  std::size_t begin = 0, end = 0;  // byte offsets; begin == end == npos for a group that took no part
  std::string_view of(std::string_view text) const {
    return begin == std::string_view::npos ? std::string_view() : text.substr(begin, end - begin);
  }
};

// The whole match first, then each group.
using Groups = std::vector<Span>;

class TextPattern {
 public:
  // The source is a constant of the program that always compiles; options such as (?i) are inline.
  explicit TextPattern(std::string_view source);
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;
  ~TextPattern();

  // The first match starting at or after `from`; `anchored` asks for one starting exactly there.
  // An anchored match does not run on the compiled machine code and checks the text to its end
  // first: give it only the part it may match.
  std::optional<Groups> find(std::string_view text, std::size_t from = 0, bool anchored = false) const;
  bool matches(std::string_view text) const { return find(text).has_value(); }

 private:
  pcre2_code* code_ = nullptr;
};

}  // namespace ruvarivedo::message
