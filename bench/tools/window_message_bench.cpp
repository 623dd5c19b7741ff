// Times the reading of a message the window posts, one file: the rows_insert message read with
// its rows packed, as the window's bridge reads it, beside the same text read as a JSON tree, as
// any other message is. Usage: window_message_bench FILE  Prints "<bytes> <s packed> <s tree>".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "base/bounded_json.hpp"
#include "campaign/store/recipients/packed_rows.hpp"

namespace {

template <class Read>
double seconds(Read&& read) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!read()) {
    std::fprintf(stderr, "unreadable message\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each value's destruction is part of its reading's cost.
  const double packed = seconds([&] { return ruvarivedo::store::read_rows_insert_message(text).has_value(); });
  const double tree = seconds([&] { return ruvarivedo::base::parse_json(text).has_value(); });
  std::printf("%zu %.4f %.4f\n", text.size(), packed, tree);
  return 0;
}
