#pragma once
// What one doc_call run hands to the body of its sub-command.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/api_access.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::message {
struct EditorState;
}

namespace ruvarivedo::bodies {

// What the front asks of the body's holds of the document lock during one call. Bodies take the
// lock only around store work, so several calls may run at once; the undo step of a labelled
// sub-command is therefore opened and closed inside the body's own hold, where nothing another call
// does can land in it.
struct CallFront {
  std::string_view undo_label;  // open this step at the body's hold; empty: none
  bool watch = false;           // a hold that changes the campaign outside any step drops the clean point
};

// Each call names the folders and what it needs; the rest keeps its default.
struct DocCallContext {
  std::filesystem::path work_dir;          // application data folder / work
  std::filesystem::path recents_file;      // application configuration folder / recents.json
  std::optional<account::ApiAccess> api;  // only for the sub-commands that talk to the server
  store::DocState doc;
  CallFront front{};                       // set by the front for this call
  // The editor window's session: tells which campaign a message saved in the editor belongs to.
  std::shared_ptr<message::EditorState> editor{};
  // The signed-in account's blocklist key (technical id, "@", host of the API address); none
  // while nobody is signed in. The lists' cache is chosen from it, never from the page.
  std::optional<std::string> lists_account{};
};

}  // namespace ruvarivedo::bodies
