#pragma once
// The one app command that carries every campaign sub-command.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::commands {

using account::ApiAccess;
using bodies::CallFront;
using bodies::DocCallContext;
using store::DocSlot;
using store::DocState;

// The doc_call front: answers the polls itself and hands everything else to the dispatcher.
Result<nlohmann::json> run_doc_command(DocCallContext& ctx, std::string_view name, nlohmann::json args);

// The session's access token: a renewed one when `force`; nothing when nobody is signed in.
using AccessTokenFn = std::function<Result<std::optional<std::string>>(bool force)>;

// The signed-in profile's technical id, without waiting for the network; nothing when nobody is.
using SignedInFn = std::function<std::optional<std::string>()>;

struct DocCallDeps {
  DocState doc;
  AccessTokenFn access_token;
  SignedInFn signed_in;
  std::shared_ptr<message::EditorState> editor;
  // What runs the sub-command; the doc_call front unless a test puts something else.
  std::function<Result<nlohmann::json>(DocCallContext&, std::string_view, nlohmann::json)> run = run_doc_command;
};

bool command_uses_api(std::string_view name);

// The blocklist key of an account: its technical id, "@" and the lower-cased host of the API
// address; none when the address is not one the application may call.
std::optional<std::string> lists_account_of(std::string_view technical_id, std::string_view api_base);

// Resolves the shared folders, obtains the token when needed, runs the sub-command on the calling
// thread (the app command's own task), and runs it once more after renewing the session when the
// server asks for it. `args` is moved down to the body's reading, never copied, except that a
// server-using sub-command keeps one copy for that second run.
Result<nlohmann::json> doc_call(const DocCallDeps& deps, const std::string& cmd, nlohmann::json&& args,
                                const std::optional<std::string>& api_url);

}  // namespace ruvarivedo::commands
