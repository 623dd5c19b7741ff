#pragma once
// The online e-mail editor of the sandbox: the session request of the desktop application and
// a small working HTML editor page that speaks to it through window.RuvarivedoDesktop.
#include <functional>
#include <string>

#include <httplib.h>

namespace sandbox {

struct EditorSite {
  std::string origin;  // http://127.0.0.1:{port}: the login URLs it hands out stay on it
  // True for an access token of the account API.
  std::function<bool(const std::string& bearer)> token_ok;
};

// POST /desktop/session, GET /desktop/editor/new, GET /desktop/editor/s/{id},
// GET /desktop/editor/preview/{id}.
void add_editor_routes(httplib::Server& http, EditorSite site);

}  // namespace sandbox
