/*
 * Keeps the process's resolver settings behind a mutex and drives c-ares for the lookups. A caller
 * takes a copy of the settings, opens a channel on them, sends its questions and then calls
 * ares_wait_round() repeatedly until they are answered, since c-ares does no work here between
 * rounds.
 */
#include "platform/dns_resolver.hpp"

#include <poll.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace ruvarivedo::platform {
namespace {

std::mutex settings_mutex;
ResolverSettings& current_settings() {
  static ResolverSettings s;
  return s;
}

}  // namespace

ResolverSettings resolver_settings() {
  std::lock_guard lock(settings_mutex);
  return current_settings();
}

void set_resolver_settings(ResolverSettings settings) {
  std::lock_guard lock(settings_mutex);
  current_settings() = std::move(settings);
}

void resolver_settings_from_environment() {
  const char* config = std::getenv("RUVARIVEDO_RESOLV_CONF");
  if (!config || !*config) return;
  // Starts from the settings in force, so the lookup limit, and the port when none valid is named,
  // stay as they were.
  ResolverSettings s = resolver_settings();
  s.config = config;
  if (const char* port = std::getenv("RUVARIVEDO_DNS_PORT"); port && *port) {
    char* end = nullptr;
    long n = std::strtol(port, &end, 10);
    // The whole text must be a number from 1 to 65535: "5353x" leaves end on the "x" and is
    // ignored, though the configuration file is still taken.
    if (*end == '\0' && n > 0 && n < 65536) s.port = static_cast<std::uint16_t>(n);
  }
  set_resolver_settings(std::move(s));
}

int open_ares_channel(AresChannel& channel, const ResolverSettings& settings) {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  ares_options options{};
  // c-ares reads only the option fields whose bit is in the mask, so the port bits are added only
  // when there is a port to give.
  int mask = ARES_OPT_RESOLVCONF;
  std::string config = settings.config.string();
  options.resolvconf_path = config.data();
  if (settings.port) {
    options.udp_port = options.tcp_port = *settings.port;
    mask |= ARES_OPT_UDP_PORT | ARES_OPT_TCP_PORT;
  }
  int status = ares_init_options(&channel.ch, &options, mask);
  // The AresChannel destructor destroys any channel that is not null, so a failed one must not
  // stay there.
  if (status != ARES_SUCCESS) channel.ch = nullptr;
  return status;
}

void ares_wait_round(ares_channel ch, std::chrono::milliseconds max) {
  timeval most{static_cast<time_t>(max.count() / 1000), static_cast<suseconds_t>(max.count() % 1000 * 1000)};
  timeval tv{};
  ares_timeout(ch, &most, &tv);
  int timeout_ms = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000) + 1;

  ares_socket_t socks[ARES_GETSOCK_MAXNUM];
  int bits = ares_getsock(ch, socks, ARES_GETSOCK_MAXNUM);
  std::vector<pollfd> fds;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
    if (events) fds.push_back({socks[i], events, 0});
  }
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) {
    ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // c-ares' own time-outs and retries
    return;
  }
  for (const auto& f : fds) {
    if (!f.revents) continue;
    // An error or hang-up is passed on as readable, so that c-ares meets the failure when it reads
    // and can act on it.
    ares_socket_t r = (f.revents & (POLLIN | POLLERR | POLLHUP)) ? f.fd : ARES_SOCKET_BAD;
    ares_socket_t w = (f.revents & POLLOUT) ? f.fd : ARES_SOCKET_BAD;
    ares_process_fd(ch, r, w);
  }
}

}  // namespace ruvarivedo::platform
