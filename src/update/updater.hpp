#pragma once
// The self-updater: asks the release manifest whether a newer version is published, then
// downloads its archive and verifies the signature before anything is written.
//
//   auto found = update::check_for_update(config, client, "11.0.1");  // nothing when up to date
//   auto archive = update::download_verified(*found, config, control);   // verified, in a private file
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/http_client.hpp"

namespace ruvarivedo::update {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // addresses of the release manifest, tried in order
  std::string pubkey;                  // base64 text of a minisign public-key file
  bool require_signed_version = true;  // the signature's trusted comment must name the version
};

// A release newer than the running version, with everything its installation needs.
struct FoundUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;  // as published; unset when absent or blank
  std::optional<std::int64_t> date;  // Unix seconds
  std::string url;
  std::string signature;
  options::HttpClient client;  // the time-out and proxy in force when it was found
};

// The update found by the last successful check, for the installation.
struct UpdateState {
  std::mutex mutex;
  std::optional<FoundUpdate> found;
};

// Nothing when the manifest answers 204 or offers a version that is not newer; an error text
// (of the network or of the manifest) otherwise.
std::expected<std::optional<FoundUpdate>, std::string> check_for_update(const UpdaterConfig& config,
                                                                         const options::HttpClient& client,
                                                                         std::string_view current_version);

// Shared with whoever watches a download: `cancel` stops it (checked as the bytes come in and
// about once a second), `received` counts the bytes in so far.
struct DownloadControl {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> received{0};
};

// Whether a release archive may be fetched from `url`: https, or http to this machine (tests).
bool archive_address_allowed(std::string_view url);

// A downloaded archive: a file of the user's alone (0600) in a folder of the user's alone (0700)
// under the system's temporary folder, both so from their creation; removed with this object.
class DownloadedArchive {
 public:
  DownloadedArchive() = default;
  DownloadedArchive(DownloadedArchive&& other) noexcept { *this = std::move(other); }
  DownloadedArchive& operator=(DownloadedArchive&& other) noexcept;
  ~DownloadedArchive();
  const std::filesystem::path& path() const { return file_; }

  // Made empty, ready for the bytes; errno's text on failure.
  std::expected<void, std::string> create();
  int fd() const { return fd_; }

 private:
  std::filesystem::path folder_, file_;
  int fd_ = -1;
};

// The archive written to a private file as it comes (never held in memory), then its signature
// checked on that file against the configured key (and the release's version when required)
// before anyone unpacks it. A download that stalls for a minute is cut; a slow one that keeps
// moving is not.
std::expected<DownloadedArchive, std::string> download_verified(const FoundUpdate& update, const UpdaterConfig& config,
                                                                 DownloadControl& control);

}  // namespace ruvarivedo::update
