#include <cstdio>
#include <cstdlib>

#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"

namespace ruvarivedo::commands {

void Catalogue::add(std::string_view name, Block block) {
  if (!blocks.emplace(name, block).second) {
    std::fprintf(stderr, "sub-command registered twice: %.*s\n", int(name.size()), name.data());
    std::abort();
  }
}

const Catalogue& catalogue() {
  static const Catalogue c = [] {
    Catalogue c;
    // Families, in the order of the catalogue's areas.
    add_document_blocks(c);
    add_view_blocks(c);
    add_row_blocks(c);
    add_list_tool_blocks(c);
    add_application_blocks(c);
    add_account_blocks(c);
    return c;
  }();
  return c;
}

}  // namespace ruvarivedo::commands
