/*
 * Compiles PCRE2 expressions and runs searches with them. A Matcher keeps a pointer to its Regex
 * and a view of the searched text, so both must outlive its use. Call find first and read the
 * offsets only after it returned true, since begin, end, group and next_start work from the match
 * data and the text view of the latest search.
 */
#include "base/regex.hpp"

#include <cstdlib>

namespace ruvarivedo::base {

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, std::uint32_t options, bool jit) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (!(options & PCRE2_LITERAL)) options |= PCRE2_UCP;  // refused together with a literal pattern
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    return std::unexpected(std::string(reinterpret_cast<const char*>(buf)));
  }
  if (jit) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // best effort: the interpreter gives the same answers
  return Regex(code);
}

Regex Regex::fixed(std::string_view pattern, std::uint32_t options) {
  auto re = compile(pattern, options);
  if (!re) std::abort();  // a pattern of ours that does not compile
  return std::move(*re);
}

Matcher::Matcher(const Regex& re)
    : re_(&re), data_(pcre2_match_data_create_from_pattern(re.code(), nullptr)) {}

bool Matcher::find(std::string_view text, std::size_t start) {
  text_ = text;
  // After an empty match at the end of a three-byte text next_start gives 4, and this test is what
  // ends the search loop.
  if (start > text.size()) return false;
  return pcre2_match(re_->code(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, data_.get(),
                     nullptr) >= 0;
}

std::size_t Matcher::begin(int i) const {
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
  // PCRE2 marks a group that took no part with a huge offset; giving 0 here and in end makes its
  // length 0, so group can call substr without passing the end of the text.
  return ov[2 * i] == PCRE2_UNSET ? 0 : ov[2 * i];
}

std::size_t Matcher::end(int i) const {
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
  return ov[2 * i] == PCRE2_UNSET ? 0 : ov[2 * i + 1];
}

std::string_view Matcher::group(int i) const { return text_.substr(begin(i), end(i) - begin(i)); }

std::size_t Matcher::next_start() const { return end(0) > begin(0) ? end(0) : begin(0) + 1; }

}  // namespace ruvarivedo::base
