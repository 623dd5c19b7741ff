#pragma once
// The anonymisation part of the application options, kept apart from the campaign records.
#include <cstdint>

namespace ruvarivedo::bodies {

struct AnonymizeOptions {
  bool enabled = false;
  std::uint32_t months = 12;
  bool ask = true;
};

AnonymizeOptions current_anonymize_options();

}  // namespace ruvarivedo::bodies
