// Prints the statement that computes every recipient's state, so that the shell anchors of the
// benchmark scripts count states with the very query the core uses.
#include <cstdio>

#include "campaign/store/recipients/state_sql.hpp"

int main() {
  std::fwrite(ruvarivedo::store::STATE_QUERY.data(), 1, ruvarivedo::store::STATE_QUERY.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
