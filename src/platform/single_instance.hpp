#pragma once
// One running instance per user: a later launch hands its arguments and working directory to the
// running one over a Unix socket in a private folder, then ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ruvarivedo::platform {

using SecondLaunchFn = std::function<void(std::vector<std::string> args, std::string cwd)>;

struct InstanceListener;  // the running instance's socket and its thread; closed on destruction

struct InstanceClaim {
  bool forwarded = false;                    // another instance runs and took our arguments
  std::shared_ptr<InstanceListener> listener;  // set when this process is the running instance
  std::string error;                         // neither could be done; the process runs alone
};

// The folder of the socket: $XDG_RUNTIME_DIR/<identifier>, else a per-user folder in /tmp.
std::filesystem::path instance_socket_path();

// Forwards to the running instance, or becomes it. `on_second_launch` runs on the listener's
// thread for each later launch whose peer is the same user.
InstanceClaim claim_single_instance(const std::filesystem::path& socket_path, const std::vector<std::string>& args,
                                    const std::string& cwd, SecondLaunchFn on_second_launch);

}  // namespace ruvarivedo::platform
