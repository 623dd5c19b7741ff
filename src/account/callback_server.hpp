#pragma once
// The small HTTP server that receives the browser's answer of a sign-in on 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "base/cmd_error.hpp"

namespace ruvarivedo::account {

// A listening socket on 127.0.0.1; closing it frees the port at once.
struct Listener {
  int fd = -1;
  Listener() = default;
  explicit Listener(int f) : fd(f) {}
  Listener(Listener&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Listener& operator=(Listener&& o) noexcept;
  ~Listener();
  void close();
  std::uint16_t port() const;
};

// Without the address-reuse option, so that no other socket holding the port (listening, bound or
// connected, with the option or without) can share it. The error is the system's text.
std::expected<Listener, std::string> listen_loopback(std::uint16_t port);

struct CallbackCode {
  std::string code;
  std::string state;
};
// Why the wait stopped without an outcome of its own.
enum class Interrupted { Cancelled, Deadline };

using CallbackOutcome = std::variant<CallbackCode, CmdError, Interrupted>;

// What can stop the wait from outside: a file descriptor that becomes readable when the sign-in
// is cancelled, and the sign-in's deadline (checked at least every `slice`).
struct WaitControl {
  int cancel_fd = -1;
  std::function<bool()> past_deadline;
  std::chrono::milliseconds slice{200};
  std::chrono::milliseconds read_limit{5000};
};

// Serves connections one at a time until one brings the answer of this sign-in.
CallbackOutcome wait_for_callback(Listener& listener, const std::string& expected_state, const WaitControl& control);

struct CallbackPage {
  std::string status;  // "200 OK" ...
  std::string title;   // French; translated when written
  std::string text;
};
// The whole response for a page, as written to the connection.
std::string callback_response(const CallbackPage& page);
// Writes the response and shuts down the sending side; failures are ignored.
void write_callback_page(int connection, const CallbackPage& page);

}  // namespace ruvarivedo::account
