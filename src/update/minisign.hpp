#pragma once
// Signatures in minisign's format (Ed25519, the file hashed with BLAKE2b-512 first in the "ED"
// form): the release archive is trusted only when its signature verifies against the public key
// compiled into the program.
#include <expected>
#include <string>
#include <string_view>

namespace ruvarivedo::update {

// `public_key_b64` and `signature_b64` are the base64 texts of a public-key file and of a
// signature file, as the updater configuration and the release manifest carry them. Returns the
// signature's trusted comment once both the file signature and the global signature (over the
// signature and its trusted comment) verify; an error text otherwise.
std::expected<std::string, std::string> verify_minisign(std::string_view public_key_b64, std::string_view signature_b64,
                                                         std::string_view data);

// The same over the file open as `fd`, read in pieces (the older form, which signs the bytes
// themselves, maps the file instead).
std::expected<std::string, std::string> verify_minisign_file(std::string_view public_key_b64,
                                                              std::string_view signature_b64, int fd);

// Whether a trusted comment names that release: one of its tab-separated fields is "version:"
// followed by a version equal to `version` (leading "v" ignored on both sides).
bool names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace ruvarivedo::update
