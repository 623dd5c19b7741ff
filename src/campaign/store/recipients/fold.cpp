/*
 * Folds text in one pass, each code point without regard to its neighbours, so pieces folded apart
 * and appended match the whole folded at once. The SQL function and the string form both end in
 * the appending form.
 */
#include "campaign/store/recipients/fold.hpp"

#include "base/latin1_fold.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/sqlite/user_function.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace ruvarivedo::store {
namespace {

// NULL, numbers and blobs give an empty string, never NULL.
void fold_sql(const sqlite::FunctionArgs& args, sqlite::FunctionResult& out) {
  out.text(args.type(0) == SQLITE_TEXT ? cor_fold(args.text(0)) : std::string());
}

}  // namespace

std::string cor_fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (!cor_fold_into(out, text)) return {};  // not valid UTF-8: treated as empty
  return out;
}

bool cor_fold_into(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // ICU's U8_NEXT indexes with int32_t, so the text must stay under 2^31 bytes.
  int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    uint8_t b = s[i];
    if (b < 0x80) {  // the common case: plain ASCII
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    UChar32 c;
    // Moves i past the whole sequence, hence no ++i here; ill-formed bytes make c negative.
    U8_NEXT(s, i, len, c);
    if (c < 0) {
      // Drops only what this call appended, keeping the caller's earlier text.
      out.resize(start);
      return false;
    }
    if (c < 0xC0) {
      append_utf8(out, c);
    } else if (const char* plain = latin1_fold(char32_t(c))) {
      out += plain;
    } else {
      append_lower(out, c);
    }
  }
  return true;
}

sqlite::DbResult<void> register_cor_fold(sqlite::Connection& conn) {
  return conn.create_function("cor_fold", 1, SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, sqlite::scalar<fold_sql>());
}

}  // namespace ruvarivedo::store
