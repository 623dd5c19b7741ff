#include "update/updater.hpp"

#include "base/ascii_case.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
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

std::expected<std::string, std::string> download_verified(const FoundUpdate& update, const UpdaterConfig& config,
                                                           DownloadControl& control) {
  std::string bytes;
  // The archive is taken as the host sends it (it is compressed already), so the length the host
  // announces is the length of what comes out: past it, whatever the encoding, the download stops.
  options::HttpRequest request{.method = "GET",
                               .url = update.url,
                               .headers = {{"Accept", "application/octet-stream"}, {"Accept-Encoding", "identity"}}};
  std::optional<std::uint64_t> announced;
  bool past_announced = false;
  request.on_head = [&](long, const options::Headers& headers) { announced = announced_length(headers); };
  request.body_sink = [&](std::string_view piece) {
    if (control.cancel.load()) return false;
    if (announced && piece.size() > *announced - std::min<std::uint64_t>(*announced, bytes.size())) {
      past_announced = true;
      return false;
    }
    bytes.append(piece);
    control.received.store(bytes.size());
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
  if (!r) return std::unexpected(options::transport_error_text(r.error()));
  if (r->status < 200 || r->status > 299) return std::unexpected(status_text(r->status));

  auto trusted = TRY(verify_minisign(config.pubkey, update.signature, bytes));
  if (config.require_signed_version && !names_version(trusted, update.version))
    return std::unexpected(i18n::user_message("la signature ne porte pas la version {version}",
                                              {{"version", update.version}}));
  return bytes;
}

}  // namespace ruvarivedo::update
