// Times the reading of outside answers, one file each: the value built as a service answer is
// read (`read_outside_json`), then again with repeated keys refused, each the best of three.
// Usage: answer_read_bench FILE...  Prints one line per file: "<file> <bytes> <s> <s refusing>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/outside_json.hpp"

namespace {

double best_of_three(const std::string& text, const ruvarivedo::base::OutsideJsonOptions& options) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    auto value = ruvarivedo::base::read_outside_json(text, options);
    if (!value) {
      std::fprintf(stderr, "unreadable: %s\n", value.error().c_str());
      std::exit(1);
    }
    { auto gone = std::move(*value); }  // its destruction is part of the reading's cost
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double plain = best_of_three(text, {});
    const double refusing = best_of_three(text, {.refuse_repeated_keys = true});
    std::printf("%s %zu %.4f %.4f\n", argv[i], text.size(), plain, refusing);
  }
  return 0;
}
