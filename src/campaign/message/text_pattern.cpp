#include "campaign/message/text_pattern.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ruvarivedo::message {
namespace {

// Enough for every pattern of the program; the data is reused by each call on this thread.
constexpr uint32_t max_pairs = 16;

struct ThreadMatch {
  pcre2_match_data* data = pcre2_match_data_create(max_pairs, nullptr);
  ~ThreadMatch() { pcre2_match_data_free(data); }
};

pcre2_match_data* thread_match_data() {
  thread_local ThreadMatch m;
  return m.data;
}

}  // namespace

TextPattern::TextPattern(std::string_view source) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
  if (!code_) {
    // A constant that does not compile is a fault of the program itself.
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(err, text, sizeof text);
    std::fprintf(stderr, "pattern %.*s does not compile at %zu: %s\n", int(source.size()), source.data(),
                 std::size_t(offset), reinterpret_cast<const char*>(text));
    std::abort();
  }
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // the interpreter runs where JIT cannot
}

TextPattern::~TextPattern() { pcre2_code_free(code_); }

std::optional<Groups> TextPattern::find(std::string_view text, std::size_t from, bool anchored) const {
  if (from > text.size()) return std::nullopt;
  pcre2_match_data* md = thread_match_data();
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                       anchored ? PCRE2_ANCHORED : 0, md, nullptr);
  if (rc <= 0) return std::nullopt;  // no match, or a limit reached: both read as no match
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  uint32_t pairs = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &pairs);
  ++pairs;
  if (pairs > max_pairs) pairs = max_pairs;
  Groups out(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    if (int(i) >= rc || ov[2 * i] == PCRE2_UNSET)
      out[i] = {std::string_view::npos, std::string_view::npos};
    else
      out[i] = {ov[2 * i], ov[2 * i + 1]};
  }
  return out;
}

}  // namespace ruvarivedo::message
