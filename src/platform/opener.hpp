#pragma once
// Opens an address in the user's browser on behalf of the core (the sign-in page).
#include <expected>
#include <string>

namespace ruvarivedo::platform {

// RUVARIVEDO_BROWSER, when set, names a program that is run with the address as its only
// argument (no shell); otherwise the desktop's default handler (GIO), then xdg-open. The error
// is the opener's own text.
std::expected<void, std::string> open_url_in_browser(const std::string& url);

}  // namespace ruvarivedo::platform
