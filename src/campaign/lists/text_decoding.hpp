#pragma once
// Decoding the bytes of a text file the user chose: a label of the WHATWG Encoding Standard when
// one is given, else a byte-order mark, else detection. A byte-order mark always wins.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cmd_error.hpp"

struct UConverter;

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

struct ByteOrderMark {
  std::string_view name;  // none: no mark
  std::size_t length = 0;
};
ByteOrderMark sniff_byte_order_mark(std::string_view bytes);
// The refusal of bytes that start with a UTF-32 mark (FF FE 00 00 or 00 00 FE FF), which none of
// the encodings read: decoded as UTF-16 they would give a NUL after every character. None for
// other bytes. Four bytes at least tell it.
std::optional<CmdError> utf32_refusal(std::string_view bytes);
// UTF-16 without a byte-order mark, told by where the NUL bytes of its first units fall:
// "UTF-16LE", "UTF-16BE", or none.
std::optional<std::string_view> sniff_utf16(std::string_view bytes);

// The encoding of bytes without a byte-order mark: UTF-8 when they are valid UTF-8, else a guess.
std::string_view detect_encoding(const std::string& bytes);

// Decodes a known canonical encoding piece by piece: the pieces' texts put together are the text
// decode_with gives for the whole, wherever the cuts fall.
class TextDecoder {
 public:
  explicit TextDecoder(std::string_view canonical);
  ~TextDecoder();
  TextDecoder(TextDecoder&&) noexcept;
  TextDecoder& operator=(TextDecoder&&) = delete;
  // Appends the UTF-8 of the next bytes to `out`; `last` with the final ones (possibly none).
  void decode(std::string_view bytes, bool last, std::string& out);

 private:
  void decode_utf8(std::string_view piece, bool last, std::string& out);
  void decode_icu(std::string_view piece, bool last, std::string& out);
  enum class Kind { utf8, replacement, user_defined, latin10, icu } kind_ = Kind::utf8;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv_;
  std::string carry_;       // UTF-8: a sequence cut by the end of a piece
  std::uint32_t high_ = 0;  // a high surrogate waiting for its low half
  bool seen_ = false;       // the replacement encoding: some byte was given
};

// Whether bytes given piece by piece are valid UTF-8, a sequence cut between two pieces included.
class Utf8Check {
 public:
  void add(std::string_view piece, bool last);
  bool valid() const { return valid_; }

 private:
  std::string carry_;
  bool valid_ = true;
};

}  // namespace ruvarivedo::lists
