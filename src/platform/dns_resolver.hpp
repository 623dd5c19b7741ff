#pragma once
// The process's resolver settings and the c-ares plumbing every DNS lookup of the core shares:
// a channel opened on those settings and one round of waiting on its sockets.
#include <ares.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace ruvarivedo::platform {

// Where the resolver takes its settings. The defaults are the system's; tests point the lookups at
// a DNS server of their own on a loopback port.
struct ResolverSettings {
  std::filesystem::path config = "/etc/resolv.conf";
  std::optional<std::uint16_t> port;  // the name servers' port, instead of 53
  std::chrono::milliseconds limit{8000};  // per lookup (MX, then the address fallback)
};
ResolverSettings resolver_settings();
void set_resolver_settings(ResolverSettings settings);
// The end-to-end tests' seam for a whole process: RUVARIVEDO_RESOLV_CONF names the configuration
// file read instead of the system's and RUVARIVEDO_DNS_PORT the name servers' port. Without them
// nothing changes.
void resolver_settings_from_environment();

// A c-ares channel, destroyed with its owner (which cancels the questions still out).
struct AresChannel {
  ares_channel ch = nullptr;
  AresChannel() = default;
  AresChannel(const AresChannel&) = delete;
  AresChannel& operator=(const AresChannel&) = delete;
  ~AresChannel() {
    if (ch) ares_destroy(ch);
  }
};

// Opens the channel on these settings' configuration file and port; the c-ares status.
int open_ares_channel(AresChannel& channel, const ResolverSettings& settings);

// Waits at most `max` (or less, when c-ares has a retry due) for the channel's sockets, then lets
// c-ares read, write or time out its questions.
void ares_wait_round(ares_channel ch, std::chrono::milliseconds max);

}  // namespace ruvarivedo::platform
