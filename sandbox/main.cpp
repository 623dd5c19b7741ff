// ruvarivedo-sandbox --port 47900 --state sandbox.db [--issuer URL] [--client-id ID]
//                    [--auto approve|deny] [--token-lifetime SECONDS]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sandbox.hpp"

// Reads the options as name and value pairs into a Settings, checks them and passes them to serve,
// whose result is the exit status. Bad input prints the usage and exits with 2.
int main(int argc, char** argv) {
  sandbox::Settings s;
  auto usage = [] {
    std::fputs("usage: ruvarivedo-sandbox [--port N] [--state FILE] [--issuer URL] [--client-id ID] "
               "[--auto approve|deny] [--token-lifetime SECONDS]\n",
               stderr);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Each option needs a value, so a last argument standing alone is refused.
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    try {
      if (a == "--port") s.port = std::stoi(v);
      else if (a == "--state") s.state_path = v;
      else if (a == "--issuer") s.issuer = v;
      else if (a == "--client-id") s.client_id = v;
      else if (a == "--auto") s.auto_answer = v;
      else if (a == "--token-lifetime") s.token_lifetime = std::stoull(v);
      else return usage();
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (s.port < 0 || s.port > 65535 || (!s.auto_answer.empty() && s.auto_answer != "approve" && s.auto_answer != "deny"))
    return usage();
  // Without this, writing to a connection the client has closed would end the process; now the
  // write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  return sandbox::serve(std::move(s));
}
