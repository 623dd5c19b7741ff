#pragma once
// A throw-away certificate for HTTPS test servers on 127.0.0.1: it chains to no trusted root.
#include <filesystem>
#include <string>

namespace ruvarivedo::testing {

struct CertFiles {
  std::filesystem::path cert;  // PEM
  std::filesystem::path key;   // PEM, not encrypted
};

// Writes cert.pem and key.pem (CN and subjectAltName 127.0.0.1 and localhost) into `folder`.
CertFiles write_self_signed_cert(const std::filesystem::path& folder);

}  // namespace ruvarivedo::testing
