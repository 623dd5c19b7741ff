#pragma once
// The release manifest (latest.json) the maker publishes: the newest version, its notes and date,
// and per platform the address and signature of its archive.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ruvarivedo::update {

// This build's entry in the manifest's `platforms`.
inline constexpr std::string_view platform_key = "linux-x86_64";

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::int64_t> date;  // Unix seconds
  // From `platforms`[platform_key], else the top-level fields; empty when neither gives them.
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// An error text when the body is no manifest (not JSON, no version, mistyped fields, a date that
// is not RFC 3339).
std::expected<Manifest, std::string> read_manifest(std::string_view body);

// "2026-12-17T10:00:00+02:00" → Unix seconds; fractions of a second are dropped.
std::optional<std::int64_t> rfc3339_seconds(std::string_view text);

}  // namespace ruvarivedo::update
