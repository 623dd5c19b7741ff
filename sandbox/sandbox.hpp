#pragma once
// Local stand-in of the maker's service: account server (sign-in page, token endpoint, key
// set, signed identity tokens) and the REST API, with its state in one SQLite file.
#include <cstdint>
#include <string>

namespace sandbox {

struct Settings {
  int port = 47900;
  std::string state_path = "sandbox.db";
  std::string issuer;  // default http://127.0.0.1:{port}
  std::string client_id = "ruvarivedo-desktop";
  std::string auto_answer;  // "", "approve" or "deny": answer /authorize without the form
  std::uint64_t token_lifetime = 3600;
};

// Runs the service until the process is stopped. Prints "listening on <address>" once bound.
int serve(Settings settings);

}  // namespace sandbox
