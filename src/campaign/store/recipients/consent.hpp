#pragma once
// The tracking-consent column of imports: which headers name it and what its cells say.
#include <string_view>

namespace ruvarivedo::store {

enum class ConsentValue { yes, no, unknown };

bool is_consent_column_name(std::string_view header);
ConsentValue parse_consent_value(std::string_view cell);

}  // namespace ruvarivedo::store
