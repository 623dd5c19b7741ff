#pragma once
// Accent and case folding for searches and sorts: the same fold on the stored side (the SQL
// function cor_fold) and on the typed side.
#include <string>
#include <string_view>

#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

// Latin-1 accented letters, Œ and Ÿ become their ASCII letters; other letters from U+00C0 up
// take their full lower-case mapping; ASCII capitals become lower case. Invalid UTF-8 gives "".
std::string cor_fold(std::string_view text);
// The same fold appended to `out`; false, and `out` as it was, when the text is not valid UTF-8.
bool cor_fold_into(std::string& out, std::string_view text);

// Registers cor_fold(x) on the connection: one argument, deterministic, innocuous (it reads
// nothing but its argument, so it may serve in indexes even when the schema is not trusted).
sqlite::DbResult<void> register_cor_fold(sqlite::Connection& conn);

}  // namespace ruvarivedo::store
