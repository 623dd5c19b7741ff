#pragma once
// The editor window's app commands: editor_open, editor_close and editor_message.
#include <cstddef>
#include <string_view>

#include "base/cmd_error.hpp"
#include "campaign/records/app_command_records.hpp"

namespace ruvarivedo::app {

struct App;

Result<std::nullptr_t> run_editor_open(App& app, records::EditorOpenArgs&& args);
// False when the editor stays open (the user kept unsaved work, or the window would not go).
Result<bool> run_editor_close(App& app, records::EditorCloseArgs&& args);
// `window` and `origin` say which page called: the window's label and the page's origin, as the
// shell saw them (never as the page claims).
Result<std::nullptr_t> run_editor_message(App& app, std::string_view window, std::string_view origin,
                                          records::EditorMessageArgs&& args);

}  // namespace ruvarivedo::app
