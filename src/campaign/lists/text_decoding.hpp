#pragma once
// Decoding the bytes of a text file the user chose: a label of the WHATWG Encoding Standard when
// one is given, else a byte-order mark, else detection. A byte-order mark always wins.
#include <optional>
#include <string>
#include <string_view>

#include "base/cmd_error.hpp"

namespace ruvarivedo::lists {

struct DecodedText {
  std::string text;      // UTF-8, malformed sequences replaced by U+FFFD
  std::string encoding;  // canonical name: "UTF-8", "windows-1252", "UTF-16LE" ...
};

// The canonical name of a WHATWG label (white space around it and ASCII case ignored).
std::optional<std::string_view> whatwg_encoding(std::string_view label);

// Takes the bytes over (UTF-8 input is checked in place, not copied). Failure:
// "Encodage inconnu : {label}".
Result<DecodedText> encoding_from_label(std::string bytes, const std::optional<std::string>& label);

// Bytes of a known canonical encoding as UTF-8; never fails.
std::string decode_with(std::string bytes, std::string_view canonical);

}  // namespace ruvarivedo::lists
