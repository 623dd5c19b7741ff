#pragma once
// The web interface compiled into the program: Brotli-compressed files looked up by path.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ruvarivedo::platform {

struct EmbeddedAsset {
  std::string_view path;  // absolute, "/index.html"
  std::string_view mime;
  std::string_view brotli;
};

// Sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
  std::string mime;
  std::string bytes;
};
// The decompressed file for a path ("/" gives "/index.html"); nothing when the path is unknown.
std::optional<ServedAsset> serve_asset(std::string_view path);

}  // namespace ruvarivedo::platform
