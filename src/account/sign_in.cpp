/*
 * Runs a browser sign-in from the first random value to the installed session. auth_login listens
 * on the loopback port before the browser is asked to open, so the answer has somewhere to arrive,
 * then waits for the code, exchanges it, checks the ID token and installs the session. The wait
 * can be ended from another thread through the login_cancel slot of AuthState, guarded by
 * cancel_mutex: auth_cancel or a newer sign-in takes the signal out and fires it. The slot is
 * filled only around the wait.
 */
#include "account/sign_in.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "account/callback_server.hpp"
#include "account/crypto.hpp"
#include "account/tokens.hpp"
#include "base/try.hpp"
#include "i18n/text.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::account {

// Close-on-exec keeps the descriptor out of programs started meanwhile, and non-blocking keeps
// fire() from hanging. If eventfd fails, fd is -1 and both fire() and the destructor skip it.
CancelSignal::CancelSignal() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
CancelSignal::~CancelSignal() {
  if (fd >= 0) ::close(fd);
}
void CancelSignal::fire() {
  // An eventfd takes exactly eight bytes and adds them to its counter. It stays readable until
  // somebody reads it, so a signal fired before the wait begins is not lost.
  std::uint64_t one = 1;
  if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}

// auth_login sends this text in the authorize address and again in the token request; OAuth
// requires the two to be identical.
std::string redirect_uri(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}/callback", port); }

Result<std::string> authorize_url(const OAuthConfig& config, std::string_view state, std::string_view challenge) {
  std::string base = trimmed_issuer(config.issuerUrl) + "/authorize";
  CURLU* u = curl_url();
  if (!u) return std::unexpected(cmd_error("Adresse du serveur de connexion invalide : {e}", {{"e", "out of memory"}}));
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, base.c_str(), 0);
  std::string url;
  if (rc == CURLUE_OK) {
    char* text = nullptr;
    rc = curl_url_get(u, CURLUPART_URL, &text, 0);
    if (rc == CURLUE_OK) url = text;
    // `url` holds its own copy by now, and curl_free accepts the null left by a failed call.
    curl_free(text);
  }
  // An empty `why` stands for success. The text is taken before the handle is released, so one
  // cleanup serves both outcomes.
  std::string why = rc == CURLUE_OK ? std::string() : curl_url_strerror(rc);
  curl_url_cleanup(u);
  if (!why.empty()) return std::unexpected(cmd_error("Adresse du serveur de connexion invalide : {e}", {{"e", why}}));
  FormPairs q = {{"client_id", config.clientId},
                 {"response_type", "code"},
                 {"scope", std::string(authorize_scope)},
                 {"redirect_uri", redirect_uri(config.redirectPort)},
                 {"state", std::string(state)},
                 {"code_challenge", std::string(challenge)},
                 {"code_challenge_method", "S256"}};
  // A query already in the address stays in front of ours; a fragment stays last.
  std::string fragment;
  // Browsers do not send what follows "#", so parameters appended behind a fragment would never
  // reach the server.
  if (auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  // An address without "?" gets one, "...?x=1" gets "&", and one that already ends in "?" or "&"
  // gets nothing.
  url += url.find('?') == std::string::npos ? "?" : (url.ends_with('?') || url.ends_with('&') ? "" : "&");
  url += form_body(q);
  return url + fragment;
}

namespace {

// Puts our signal into the slot; a signal already there belongs to an older sign-in, which ends.
void take_slot(AuthState& state, const std::shared_ptr<CancelSignal>& ours) {
  std::shared_ptr<CancelSignal> older;
  {
    std::lock_guard lock(state.cancel_mutex);
    older = std::exchange(state.login_cancel, ours);
  }
  // Fired after the lock is released, so cancel_mutex is held only for the exchange.
  if (older) older->fire();
}

// Empties the slot when it still holds our signal: a newer sign-in's signal stays where it is.
void leave_slot(AuthState& state, const std::shared_ptr<CancelSignal>& ours) {
  std::lock_guard lock(state.cancel_mutex);
  if (state.login_cancel == ours) state.login_cancel.reset();
}

}  // namespace

// Blocks the calling thread until the sign-in succeeds, fails, is cancelled or runs out of time.
Result<UserProfile> auth_login(AuthState& state, const OAuthConfig& config, const SignInHooks& hooks) {
  TRY(options::check_server_url(config.issuerUrl, "du serveur de connexion"));

  // 64 bytes give 86 characters, within the 43 to 128 that PKCE allows. The address carries only
  // the hash; the verifier itself first leaves in the token request.
  std::string verifier = random_urlsafe(64);
  std::string challenge = code_challenge(verifier);
  std::string expected_state = random_urlsafe(24);
  std::string redirect = redirect_uri(config.redirectPort);

  auto listener = listen_loopback(config.redirectPort);
  if (!listener)
    return std::unexpected(cmd_error("Le port {port} est déjà utilisé sur ce poste ({e}).",
                                     {{"port", std::to_string(config.redirectPort)}, {"e", listener.error()}}));

  auto url = TRY(authorize_url(config, expected_state, challenge));

  if (hooks.show_address) hooks.show_address(url);
  // A missing opener counts as a browser that failed to open, which is fatal only when the address
  // was not shown either.
  auto opened = hooks.open_browser ? hooks.open_browser(url)
                                   : std::expected<void, std::string>(std::unexpect, std::string("no opener"));
  if (!opened) {
    if (!hooks.show_address)
      return std::unexpected(cmd_error("Impossible d'ouvrir le navigateur : {e}", {{"e", opened.error()}}));
    if (hooks.browser_failed) hooks.browser_failed(opened.error());
  }

  auto signal = std::make_shared<CancelSignal>();
  // The failures above return before this point, so they do not end an older sign-in that is still
  // waiting.
  take_slot(state, signal);

  // A monotonic clock keeps the deadline in place when the wall clock is adjusted.
  auto now = hooks.monotonic_now ? hooks.monotonic_now : [] { return std::chrono::steady_clock::now(); };
  auto deadline = now() + hooks.wait_limit;
  WaitControl control;
  control.cancel_fd = signal->fd;
  control.past_deadline = [&] { return now() >= deadline; };

  auto outcome = wait_for_callback(*listener, expected_state, control);
  // From here a cancel no longer reaches this sign-in: the code exchange and the checks run to
  // their end.
  leave_slot(state, signal);
  listener->close();  // the port is free again as soon as the wait is over

  if (auto* why = std::get_if<Interrupted>(&outcome)) {
    if (*why == Interrupted::Cancelled) return std::unexpected(cmd_error("Connexion annulée."));
    return std::unexpected(cmd_error("Délai dépassé : la connexion n'a pas été terminée dans le navigateur."));
  }
  if (auto* err = std::get_if<CmdError>(&outcome)) return std::unexpected(*err);
  // The two other alternatives have returned above, so std::get cannot throw here.
  const auto& code = std::get<CallbackCode>(outcome);

  auto tokens = token_request(config.issuerUrl, {{"grant_type", "authorization_code"},
                                                 {"code", code.code},
                                                 {"redirect_uri", redirect},
                                                 {"client_id", config.clientId},
                                                 {"code_verifier", verifier}});
  if (!tokens) return std::unexpected(tokens.error().message);
  if (!tokens->id_token) return std::unexpected(cmd_error("ID token manquant dans la réponse d'account."));

  // Checked before install_session, so a refused ID token leaves the previous session in place.
  auto profile = TRY(verify_id_token(config, *tokens->id_token, now_of(state)));

  TRY(install_session(state, config, tokens->access_token, tokens->expires_in, tokens->refresh_token, profile));

  if (hooks.bring_main_forward) hooks.bring_main_forward();
  return profile;
}

void auth_cancel(AuthState& state) {
  std::shared_ptr<CancelSignal> taken;
  {
    std::lock_guard lock(state.cancel_mutex);
    // Taking the signal out of the slot makes a second cancel do nothing.
    taken = std::move(state.login_cancel);
    state.login_cancel.reset();
  }
  if (taken) taken->fire();
}

}  // namespace ruvarivedo::account
