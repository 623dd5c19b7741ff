#pragma once
// One cell of a previous-generation campaign database, as the Access reader typed it.
#include <cstdint>
#include <string>

namespace ruvarivedo::legacy {

struct LegacyValue {
  enum class Kind {
    null,
    boolean,   // yes/no columns; `integer` is 1 or 0
    byte,      // unsigned 8-bit
    int16,
    int32,
    int64,
    single,    // widened into `real`
    real,      // double
    datetime,  // `real`: days since 1899-12-30 00:00, the fraction the time of day
    text,      // text and memo columns
    as_text,   // currency, exact decimal and identifier columns, delivered as text
    binary,    // binary and OLE columns: their bytes are never needed
  };
  Kind kind = Kind::null;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
};

}  // namespace ruvarivedo::legacy
