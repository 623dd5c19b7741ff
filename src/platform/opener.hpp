#pragma once
// Opens an address in the user's browser on behalf of the core (the sign-in page, editor pages),
// and files with their default application.
#include <expected>
#include <string>

namespace ruvarivedo::platform {

// RUVARIVEDO_BROWSER, when set, names a program that is run with the address as its only
// argument (no shell); otherwise the desktop's default handler (GIO), then xdg-open. The error
// is the opener's own text.
std::expected<void, std::string> open_url_in_browser(const std::string& url);

// Opens a local file with the desktop's default application for it, the same way (its file://
// address is handed over).
std::expected<void, std::string> open_file_with_default_app(const std::string& path);

}  // namespace ruvarivedo::platform
