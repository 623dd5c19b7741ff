#pragma once
// One compiled PCRE2 expression, UTF with Unicode properties, that never rejects a subject for
// holding invalid UTF-8 (such bytes simply match nothing). Compile a fixed pattern once, in a
// function-local static; a Matcher owns the match data of one thread's searches.
//
//   static const base::Regex tag = base::Regex::fixed(R"(\{\{\s*([^{}]*?)\s*\}\})");
//   base::Matcher m(tag);
//   for (std::size_t at = 0; m.find(text, at); at = m.next_start()) use(m.group(1));
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

namespace ruvarivedo::base {

class Regex {
 public:
  // `options` adds PCRE2 compile options (PCRE2_CASELESS, PCRE2_LITERAL ...). `jit` pays a
  // compilation cost that only an expression used on many subjects earns back.
  static std::expected<Regex, std::string> compile(std::string_view pattern, std::uint32_t options = 0,
                                                   bool jit = true);
  // A pattern written in the code: compiling it cannot fail unless the code is wrong.
  static Regex fixed(std::string_view pattern, std::uint32_t options = 0);

  const pcre2_code* code() const { return code_.get(); }

 private:
  struct Free {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
  };
  explicit Regex(pcre2_code* c) : code_(c, Free{}) {}
  std::shared_ptr<pcre2_code> code_;
};

class Matcher {
 public:
  explicit Matcher(const Regex& re);

  // Searches `text` from byte `start`; true when it matched.
  bool find(std::string_view text, std::size_t start = 0);
  // Byte offsets of group `i` (0: the whole match) of the last match; an unset group is empty.
  std::size_t begin(int i = 0) const;
  std::size_t end(int i = 0) const;
  std::string_view group(int i) const;
  // Where the next search starts: after the match, one byte further when it was empty.
  std::size_t next_start() const;

 private:
  struct Free {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
  };
  const Regex* re_;
  std::unique_ptr<pcre2_match_data, Free> data_;
  std::string_view text_;
};

}  // namespace ruvarivedo::base
