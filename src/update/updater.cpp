#include "update/updater.hpp"

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "i18n/text.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace ruvarivedo::update {
namespace {

constexpr long stall_limit_s = 60;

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
  options::HttpRequest request{.method = "GET", .url = update.url, .headers = {{"Accept", "application/octet-stream"}}};
  request.body_sink = [&](std::string_view piece) {
    if (control.cancel.load()) return false;
    bytes.append(piece);
    control.received.store(bytes.size());
    return true;
  };
  request.cancelled = [&control] { return control.cancel.load(); };
  request.stall_timeout_s = stall_limit_s;
  request.max_body_bytes = std::uint64_t(512) << 20;  // far above any release; a hostile host stops there
  auto r = update.client.send(request);
  if (control.cancel.load()) return std::unexpected(i18n::translate_owned("téléchargement annulé"));
  if (!r) return std::unexpected(options::transport_error_text(r.error()));
  if (r->status < 200 || r->status > 299) return std::unexpected(status_text(r->status));

  auto trusted = TRY(verify_minisign(config.pubkey, update.signature, bytes));
  if (config.require_signed_version && !names_version(trusted, update.version))
    return std::unexpected(i18n::user_message("la signature ne porte pas la version {version}",
                                              {{"version", update.version}}));
  return bytes;
}

}  // namespace ruvarivedo::update
