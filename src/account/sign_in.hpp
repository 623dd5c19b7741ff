#pragma once
// Browser sign-in: authorization code with PKCE in the user's browser, answered on a loopback
// port, then the code exchange, the identity-token check and the new session.
#include <chrono>
#include <functional>
#include <string>

#include "account/session.hpp"
#include "base/cmd_error.hpp"

namespace ruvarivedo::account {

// One-shot: fired by `auth_cancel`, or by a newer sign-in that takes the slot.
struct CancelSignal {
  int fd = -1;  // an eventfd, readable once fired
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;
  void fire();
};

// What the sign-in needs from outside; tests replace them.
struct SignInHooks {
  std::function<std::expected<void, std::string>(const std::string& url)> open_browser;
  // Shows the user the address of the sign-in page before the browser is asked to open it. With it,
  // a browser that does not open no longer ends the sign-in: the user opens the address themselves,
  // and browser_failed says why no page opened.
  std::function<void(const std::string& url)> show_address;
  std::function<void(const std::string& why)> browser_failed;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now;  // default: steady_clock
  std::function<void()> bring_main_forward;                                // restore and focus "main"
  std::chrono::seconds wait_limit{300};
};

inline constexpr std::string_view authorize_scope = "openid email ruvarivedo.api";

Result<std::string> authorize_url(const OAuthConfig& config, std::string_view state, std::string_view challenge);
std::string redirect_uri(std::uint16_t port);

Result<UserProfile> auth_login(AuthState& state, const OAuthConfig& config, const SignInHooks& hooks);
// Ends the sign-in that waits, if any. Never fails.
void auth_cancel(AuthState& state);

}  // namespace ruvarivedo::account
