#include "campaign/lists/text_decoding.hpp"

#include <uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

struct Label {
  std::string_view label;
  std::string_view name;
};

// Every label of the Encoding Standard, with the encoding it names.
constexpr Label labels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"}, {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"}, {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"}, {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"}, {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"}, {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"}, {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"}, {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"}, {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"}, {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"}, {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"}, {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"}, {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"}, {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-ir-126", "ISO-8859-7"}, {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"}, {"iso_8859-7", "ISO-8859-7"}, {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"}, {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"}, {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"}, {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"}, {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"}, {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"}, {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// The ICU converter that decodes each encoding as the standard does.
std::string_view icu_name(std::string_view name) {
  if (name == "ISO-8859-8-I") return "ISO-8859-8";
  if (name == "KOI8-R") return "ibm-878_P100-1996";
  if (name == "KOI8-U") return "ibm-1168_P100-2002";
  if (name == "macintosh") return "macos-0_2-10.2";
  if (name == "x-mac-cyrillic") return "macos-7_3-10.2";
  if (name == "windows-874") return "windows-874-2000";
  if (name == "GBK") return "windows-936-2000";
  if (name == "Big5") return "windows-950-2000";
  if (name == "Shift_JIS") return "ibm-943_P15A-2003";
  if (name == "EUC-KR") return "windows-949-2000";
  if (name == "IBM866") return "ibm-866_P100-1995";
  return name;
}

// ISO-8859-16 from 0xA0 (below, each byte is its own code point). Some builds of ICU's data lack
// it, so it is decoded here: its text would otherwise be read as UTF-8 and lose every letter
// beyond ASCII while the preview names it.
constexpr std::u16string_view latin10_high =
    u"\u00A0\u0104\u0105\u0141\u20AC\u201E\u0160\u00A7\u0161\u00A9\u0218\u00AB"
    u"\u0179\u00AD\u017A\u017B\u00B0\u00B1\u010C\u0142\u017D\u201D\u00B6\u00B7"
    u"\u017E\u010D\u0219\u00BB\u0152\u0153\u0178\u017C\u00C0\u00C1\u00C2\u0102"
    u"\u00C4\u0106\u00C6\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD\u00CE\u00CF"
    u"\u0110\u0143\u00D2\u00D3\u00D4\u0150\u00D6\u015A\u0170\u00D9\u00DA\u00DB"
    u"\u00DC\u0118\u021A\u00DF\u00E0\u00E1\u00E2\u0103\u00E4\u0107\u00E6\u00E7"
    u"\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF\u0111\u0144\u00F2\u00F3"
    u"\u00F4\u0151\u00F6\u015B\u0171\u00F9\u00FA\u00FB\u00FC\u0119\u021B\u00FF";

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Replaces malformed UTF-8 with U+FFFD; leaves the text untouched (no copy) when it is valid.
std::size_t utf8_sequence(const unsigned char* s, std::size_t left) {
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else
    return 0;
  if (left < 2 || s[1] < lo || s[1] > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (k >= left || (s[k] & 0xC0) != 0x80) return 0;
  return n;
}

// A lead byte and the continuation bytes that follow it, all fitting, with the end of the bytes
// before the sequence is whole: the rest may come with the next piece.
bool cut_sequence(const unsigned char* s, std::size_t left) {
  unsigned char c = s[0];
  std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || left >= n) return false;
  unsigned char lo = (c == 0xE0) ? 0xA0 : (c == 0xF0) ? 0x90 : 0x80;
  unsigned char hi = (c == 0xED) ? 0x9F : (c == 0xF4) ? 0x8F : 0xBF;
  for (std::size_t k = 1; k < left; ++k) {
    if (s[k] < lo || s[k] > hi) return false;
    lo = 0x80, hi = 0xBF;
  }
  return true;
}

// The length of the valid UTF-8 at the start of the bytes.
std::size_t valid_utf8_run(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII go eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    std::size_t k = utf8_sequence(s + i, n - i);
    if (!k) break;
    i += k;
  }
  return i;
}

bool valid_utf8(std::string_view text) {
  return valid_utf8_run(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
}

void write_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                       UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar fffd = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

// Whether every byte above ASCII is, in the Windows code page, a letter or a sign of French
// text (accented letters, ligatures, guillemets, typographic quotes and dashes, the euro, the
// degree and the no-break space).
bool reads_as_french_windows_text(const std::string& bytes) {
  static const std::string_view french =
      "\x80\x85\x8C\x91\x92\x93\x94\x96\x97\x9C\x9F\xA0\xAB\xB0\xBB\xC0\xC2\xC6\xC7\xC8\xC9\xCA\xCB\xCE\xCF\xD4"
      "\xD9\xDB\xDC\xE0\xE2\xE6\xE7\xE8\xE9\xEA\xEB\xEE\xEF\xF4\xF9\xFB\xFC\xFF";
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80 && french.find(c) == std::string_view::npos) return false;
  return true;
}

std::string_view detect(const std::string& bytes) {
  // Before the UTF-8 test: NUL bytes are valid UTF-8.
  if (auto utf16 = sniff_utf16(bytes)) return *utf16;
  if (valid_utf8(bytes)) return "UTF-8";
  // The guess is made for French users: the detector takes a few French accents for a Central
  // European code page ("Çà" read as "Çŕ"), which text of that code page would rarely give.
  if (reads_as_french_windows_text(bytes)) return "windows-1252";
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> d(uchardet_new(), uchardet_delete);
  if (d && uchardet_handle_data(d.get(), bytes.data(), bytes.size()) == 0) {
    uchardet_data_end(d.get());
    const char* guess = uchardet_get_charset(d.get());
    if (guess && *guess) {
      auto name = whatwg_encoding(guess);
      // ISO-2022-JP is never taken from a guess: seven-bit text is read as UTF-8 above, so a
      // guess of it would only come from noise.
      if (name && *name != "ISO-2022-JP" && *name != "UTF-8" && *name != "replacement") return *name;
    }
  }
  // French text without a mark and not UTF-8: the Windows code page is by far the likeliest.
  return "windows-1252";
}

}  // namespace

std::optional<std::string_view> whatwg_encoding(std::string_view label) {
  while (!label.empty() && ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && ascii_space(label.back())) label.remove_suffix(1);
  std::string lower(label);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
  for (const auto& l : labels)
    if (l.label == lower) return l.name;
  return std::nullopt;
}

TextDecoder::TextDecoder(std::string_view canonical) : conv_(nullptr, ucnv_close) {
  if (canonical == "UTF-8") {
    kind_ = Kind::utf8;
  } else if (canonical == "replacement") {
    kind_ = Kind::replacement;
  } else if (canonical == "x-user-defined") {
    kind_ = Kind::user_defined;
  } else if (canonical == "ISO-8859-16") {
    kind_ = Kind::latin10;
  } else {
    UErrorCode err = U_ZERO_ERROR;
    conv_.reset(ucnv_open(std::string(icu_name(canonical)).c_str(), &err));
    // Every name of the table is known to ICU; were one not, its bytes would be read as UTF-8.
    if (U_FAILURE(err) || !conv_) {
      conv_.reset();
      kind_ = Kind::utf8;
    } else {
      kind_ = Kind::icu;
      ucnv_setToUCallBack(conv_.get(), write_replacement, nullptr, nullptr, nullptr, &err);
    }
  }
}

TextDecoder::~TextDecoder() = default;
TextDecoder::TextDecoder(TextDecoder&&) noexcept = default;

void TextDecoder::decode(std::string_view bytes, bool last, std::string& out) {
  switch (kind_) {
    case Kind::utf8: return decode_utf8(bytes, last, out);
    case Kind::icu: return decode_icu(bytes, last, out);
    case Kind::replacement:
      if (!bytes.empty() && !seen_) out += "\xEF\xBF\xBD";
      seen_ = seen_ || !bytes.empty();
      return;
    case Kind::user_defined:
      for (unsigned char c : bytes) base::append_utf8(out, c < 0x80 ? c : 0xF780u + (c - 0x80u));
      return;
    case Kind::latin10:
      for (unsigned char c : bytes) base::append_utf8(out, c < 0xA0 ? c : latin10_high[c - 0xA0]);
      return;
  }
}

namespace {

// The piece with the bytes kept from the end of the previous one before it (held in `joined`); the
// carry is emptied.
std::string_view after_carry(std::string& carry, std::string_view piece, std::string& joined) {
  if (carry.empty()) return piece;
  joined = std::move(carry);
  joined.append(piece);
  carry.clear();
  return joined;
}

}  // namespace

void TextDecoder::decode_utf8(std::string_view piece, bool last, std::string& out) {
  // A sequence cut by the end of the last piece is read again with the bytes that follow it.
  std::string joined;
  piece = after_carry(carry_, piece, joined);
  const auto* s = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t n = piece.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = valid_utf8_run(s + i, n - i);
    out.append(piece.data() + i, run);
    i += run;
    if (i >= n) break;
    if (!last && cut_sequence(s + i, n - i)) {
      carry_.assign(piece.substr(i));
      return;
    }
    out += "\xEF\xBF\xBD";
    // A maximal subpart of a sequence counts as one error, as the standard says.
    unsigned char c = s[i++];
    std::size_t want = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
    unsigned char lo = (c == 0xE0) ? 0xA0 : (c == 0xF0) ? 0x90 : 0x80;
    unsigned char hi = (c == 0xED) ? 0x9F : (c == 0xF4) ? 0x8F : 0xBF;
    for (std::size_t k = 0; k < want && i < n; ++k) {
      if (s[i] < lo || s[i] > hi) break;
      lo = 0x80, hi = 0xBF;
      ++i;
    }
  }
}

void TextDecoder::decode_icu(std::string_view piece, bool last, std::string& out) {
  const char* src = piece.data();
  const char* end = src + piece.size();
  std::array<UChar, 16384> buf;
  for (;;) {
    UChar* target = buf.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(conv_.get(), &target, buf.data() + buf.size(), &src, end, nullptr, last, &err);
    const std::size_t count = static_cast<std::size_t>(target - buf.data());
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t u = buf[i];
      // A surrogate pair may be split across two rounds or two pieces: a high half waits for the next unit.
      if (high_) {
        const std::uint32_t h = std::exchange(high_, 0);
        if (u >= 0xDC00 && u <= 0xDFFF) {
          base::append_utf8(out, 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00));
          continue;
        }
        base::append_utf8(out, 0xFFFD);
      }
      if (u >= 0xD800 && u <= 0xDBFF)
        high_ = u;
      else if (u >= 0xDC00 && u <= 0xDFFF)
        base::append_utf8(out, 0xFFFD);
      else
        base::append_utf8(out, u);
    }
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
  }
  if (last && high_) {
    high_ = 0;
    base::append_utf8(out, 0xFFFD);
  }
}

void Utf8Check::add(std::string_view piece, bool last) {
  if (!valid_) return;
  std::string joined;
  piece = after_carry(carry_, piece, joined);
  const auto* s = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t run = valid_utf8_run(s, piece.size());
  if (run == piece.size()) return;
  if (!last && cut_sequence(s + run, piece.size() - run))
    carry_.assign(piece.substr(run));
  else
    valid_ = false;
}

std::string_view detect_encoding(const std::string& bytes) { return detect(bytes); }

// Text has no NUL bytes of its own, while UTF-16 of Latin script puts one in every other byte,
// always on the same side.
std::optional<std::string_view> sniff_utf16(std::string_view bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 4096) & ~std::size_t(1);
  if (n < 4) return std::nullopt;
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < n; i += 2) even += bytes[i] == 0, odd += bytes[i + 1] == 0;
  const std::size_t units = n / 2;
  if (odd * 10 >= units * 4 && even * 20 <= units) return "UTF-16LE";
  if (even * 10 >= units * 4 && odd * 20 <= units) return "UTF-16BE";
  return std::nullopt;
}

ByteOrderMark sniff_byte_order_mark(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) return {"UTF-8", 3};
  if (b.starts_with("\xFF\xFE")) return {"UTF-16LE", 2};
  if (b.starts_with("\xFE\xFF")) return {"UTF-16BE", 2};
  return {};
}

std::optional<CmdError> utf32_refusal(std::string_view b) {
  using namespace std::string_view_literals;
  if (!b.starts_with("\xFF\xFE\0\0"sv) && !b.starts_with("\0\0\xFE\xFF"sv)) return std::nullopt;
  return cmd_error("Ce fichier est encodé en UTF-32, qui n'est pas pris en charge : enregistrez-le en UTF-8 puis recommencez.");
}

std::string decode_with(std::string bytes, std::string_view canonical) {
  // Valid UTF-8 is taken as it is, without a copy.
  if (canonical == "UTF-8" && valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  TextDecoder(canonical).decode(bytes, true, out);
  return out;
}

Result<DecodedText> encoding_from_label(std::string bytes, const std::optional<std::string>& label) {
  std::string_view name;
  if (label) {
    auto known = whatwg_encoding(*label);
    if (!known) return std::unexpected(cmd_error("Encodage inconnu : {label}", {{"label", *label}}));
    name = *known;
  }
  if (auto refused = utf32_refusal(bytes)) return std::unexpected(std::move(*refused));
  ByteOrderMark bom = sniff_byte_order_mark(bytes);
  if (bom.length) {
    name = bom.name;
    bytes.erase(0, bom.length);
  } else if (!label) {
    name = detect(bytes);
  }
  std::string text = decode_with(std::move(bytes), name);
  return DecodedText{std::move(text), std::string(name)};
}

}  // namespace ruvarivedo::lists
