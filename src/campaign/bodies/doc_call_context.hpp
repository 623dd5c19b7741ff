#pragma once
// What one doc_call run hands to the body of its sub-command.
#include <filesystem>
#include <optional>

#include "account/api_access.hpp"
#include "campaign/store/doc_slot.hpp"

namespace ruvarivedo::bodies {

struct DocCallContext {
  std::filesystem::path work_dir;          // application data folder / work
  std::filesystem::path recents_file;      // application configuration folder / recents.json
  std::optional<account::ApiAccess> api;  // only for the sub-commands that talk to the server
  store::DocState doc;
};

}  // namespace ruvarivedo::bodies
