#pragma once
// Where the tests find the checkout's files (fixtures, the English table, helper scripts) and the
// build's programs. The two paths are compiled into one small generated file of the test support
// library only (cmake/checkout_paths.cpp.in), never into a test unit: a unit's compile then does
// not depend on where the checkout stands, and the compiler cache serves a fresh clone elsewhere
// the units another checkout compiled.
#include <string>

namespace ruvarivedo::testing {

const std::string& source_dir();  // the checkout's root
const std::string& binary_dir();  // the build folder

}  // namespace ruvarivedo::testing
