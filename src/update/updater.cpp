#include "update/updater.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <netinet/in.h>

#include "base/ascii_case.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace ruvarivedo::update {
namespace {

constexpr long stall_limit_s = 60;
// Far above any release: a host that announces no size stops there.
constexpr std::uint64_t archive_ceiling_bytes = std::uint64_t(512) << 20;

// The Content-Length of an answer: decimal digits only, else none.
std::optional<std::uint64_t> announced_length(const options::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (!base::equal_ignoring_ascii_case(name, "Content-Length")) continue;
    std::string_view v = base::trim_unicode_space(value);
    if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return std::stoull(std::string(v));
  }
  return std::nullopt;
}

std::string status_text(long status) {
  return i18n::user_message("le serveur a répondu {status}", {{"status", std::to_string(status)}});
}

bool blank(std::string_view text) { return base::trim_unicode_space(text).empty(); }

// A loopback host: "localhost", an IPv4 address of 127/8 or IPv6's ::1 (as curl gives it, in
// brackets or not).
bool is_loopback_host(std::string host) {
  if (base::equal_ignoring_ascii_case(host, "localhost")) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

bool archive_address_allowed(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool allowed = false;
  char *scheme = nullptr, *host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK)
    allowed = base::equal_ignoring_ascii_case(scheme, "https") ||
              (base::equal_ignoring_ascii_case(scheme, "http") && is_loopback_host(host));
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return allowed;
}

namespace {

}  // namespace

std::expected<std::optional<FoundUpdate>, std::string> check_for_update(const UpdaterConfig& config,
                                                                         const options::HttpClient& client,
                                                                         std::string_view current_version) {
  std::optional<Manifest> manifest;
  std::optional<std::string> last_error;
  for (const auto& endpoint : config.endpoints) {
    auto r = client.send({.method = "GET", .url = endpoint, .headers = {{"Accept", "application/json"}}, .max_body_bytes = 1 << 20});
    if (!r) {
      last_error = options::transport_error_text(r.error());
      continue;
    }
    if (r->status == 204) return std::nullopt;
    if (r->status < 200 || r->status > 299) {
      last_error = status_text(r->status);
      continue;
    }
    auto m = read_manifest(r->body);
    if (!m) {
      last_error = m.error();
      continue;
    }
    manifest = std::move(*m);
    break;
  }
  if (!manifest) return std::unexpected(last_error.value_or(i18n::translate_owned("aucun manifeste de version")));

  auto offered = parse_version(manifest->version);
  auto running = parse_version(current_version);
  if (!offered || !running || compare(*offered, *running) != std::strong_ordering::greater) return std::nullopt;
  if (!manifest->url || !manifest->signature)
    return std::unexpected(i18n::user_message("le manifeste ne propose rien pour {platform}",
                                              {{"platform", std::string(platform_key)}}));
  FoundUpdate found{.version = manifest->version,
                    .current_version = std::string(current_version),
                    .notes = manifest->notes && !blank(*manifest->notes) ? manifest->notes : std::nullopt,
                    .date = manifest->date,
                    .url = std::move(*manifest->url),
                    .signature = std::move(*manifest->signature),
                    .client = client};
  return found;
}

DownloadedArchive& DownloadedArchive::operator=(DownloadedArchive&& other) noexcept {
  std::swap(folder_, other.folder_);
  std::swap(file_, other.file_);
  std::swap(fd_, other.fd_);
  return *this;
}

DownloadedArchive::~DownloadedArchive() {
  if (fd_ >= 0) ::close(fd_);
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::expected<void, std::string> DownloadedArchive::create() {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "ruvarivedo-update-XXXXXX").string();
  if (ec) return std::unexpected(ec.message());
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(i18n::system_error_text(errno)));  // 0700
  folder_ = pattern;
  file_ = folder_ / "release.zip";
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return std::unexpected(std::string(i18n::system_error_text(errno)));
  return {};
}

std::expected<DownloadedArchive, std::string> download_verified(const FoundUpdate& update, const UpdaterConfig& config,
                                                                 DownloadControl& control) {
  // What is run next must not come over a connection anyone on the way can rewrite.
  if (!archive_address_allowed(update.url))
    return std::unexpected(i18n::translate_owned("l'archive n'est pas proposée en https : téléchargement refusé"));
  DownloadedArchive archive;
  if (auto made = archive.create(); !made)
    return std::unexpected(i18n::user_message("fichier temporaire impossible à créer : {e}", {{"e", made.error()}}));
  // The archive is taken as the host sends it (it is compressed already), so the length the host
  // announces is the length of what comes out: past it, whatever the encoding, the download stops.
  options::HttpRequest request{.method = "GET",
                               .url = update.url,
                               .headers = {{"Accept", "application/octet-stream"}, {"Accept-Encoding", "identity"}}};
  std::optional<std::uint64_t> announced;
  bool past_announced = false;
  std::optional<int> write_error;
  std::uint64_t received = 0;
  request.on_head = [&](long, const options::Headers& headers) { announced = announced_length(headers); };
  request.body_sink = [&](std::string_view piece) {
    if (control.cancel.load()) return false;
    if (announced && piece.size() > *announced - std::min<std::uint64_t>(*announced, received)) {
      past_announced = true;
      return false;
    }
    while (!piece.empty()) {
      const ssize_t n = ::write(archive.fd(), piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_error = n < 0 ? errno : ENOSPC;
        return false;
      }
      piece.remove_prefix(std::size_t(n));
      received += std::uint64_t(n);
    }
    control.received.store(received);
    return true;
  };
  request.cancelled = [&control] { return control.cancel.load(); };
  request.stall_timeout_s = stall_limit_s;
  request.max_body_bytes = archive_ceiling_bytes;
  auto r = update.client.send(request);
  if (control.cancel.load()) return std::unexpected(i18n::translate_owned("téléchargement annulé"));
  if (past_announced)
    return std::unexpected(i18n::user_message("l'archive dépasse la taille annoncée par le serveur ({size} octets)",
                                              {{"size", std::to_string(*announced)}}));
  if (write_error)
    return std::unexpected(i18n::user_message("fichier temporaire impossible à écrire : {e}",
                                              {{"e", std::string(i18n::system_error_text(*write_error))}}));
  if (!r) return std::unexpected(options::transport_error_text(r.error()));
  if (r->status < 200 || r->status > 299) return std::unexpected(status_text(r->status));

  auto trusted = TRY(verify_minisign_file(config.pubkey, update.signature, archive.fd()));
  if (config.require_signed_version && !names_version(trusted, update.version))
    return std::unexpected(i18n::user_message("la signature ne porte pas la version {version}",
                                              {{"version", update.version}}));
  return archive;
}

}  // namespace ruvarivedo::update
