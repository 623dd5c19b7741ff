#pragma once
// An undo log statement split into its shape (the SQL with every literal turned into a "?") and
// the values of those literals, so that a replay prepares each shape once and binds the values,
// instead of compiling every logged statement (and the triggers it fires) afresh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ruvarivedo::store {

struct LoggedBlob {
  std::string bytes;
};
using LoggedValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, LoggedBlob>;

struct LoggedStatement {
  std::string shape;
  std::vector<LoggedValue> values;
};

// Reads the literals the undo triggers write ('text' with doubled quotes, integers, reals,
// 9.0e+999, NULL, X'hex', CAST(X'hex' AS TEXT)); none when the text holds anything else that
// looks like a literal, and the statement is then run as it stands.
std::optional<LoggedStatement> lift_literals(std::string_view sql);

}  // namespace ruvarivedo::store
