/*
 * Finds a compiled-in file by exact path and decompresses it in full on each call.
 */
#include "platform/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace ruvarivedo::platform {

std::optional<ServedAsset> serve_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  auto table = embedded_assets();
  // The binary search needs the table sorted by path; it stops at the first path not below the one
  // asked for, hence the equality test after it.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return std::nullopt;
  ServedAsset out{std::string(it->mime), {}};
  auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t avail_in = it->brotli.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(it->brotli.data());
  BrotliDecoderResult r;
  // Each round yields at most 64 KiB, so a 150,000-byte file takes at least three.
  do {
    uint8_t buf[65536];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.bytes.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace ruvarivedo::platform
