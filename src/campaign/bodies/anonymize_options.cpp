/*
 * Copies the three anonymisation fields of the current application options into a small value.
 */
#include "campaign/bodies/anonymize_options.hpp"

#include "options/options.hpp"

namespace ruvarivedo::bodies {

AnonymizeOptions current_anonymize_options() {
  auto a = options::current_options().anonymize;
  return {a.enabled, a.months, a.ask};
}

}  // namespace ruvarivedo::bodies
