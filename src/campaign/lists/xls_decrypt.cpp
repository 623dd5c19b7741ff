#include "campaign/lists/xls_decrypt.hpp"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "campaign/lists/little_endian.hpp"

namespace ruvarivedo::lists {
namespace {
// Named apart: the build may put this file beside the reader's in one unit.
namespace rc4_stream {

constexpr std::u16string_view default_password = u"VelvetSweatshop";
constexpr std::size_t block_size = 1024;  // a new key every this many bytes of the stream

std::string digest(const char* name, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr), &EVP_MD_free);
  if (!md || !EVP_Digest(data.data(), data.size(), out, &len, md.get(), nullptr)) return {};
  return std::string(reinterpret_cast<char*>(out), len);
}

// RC4 lives in OpenSSL's legacy provider, loaded into a context of its own so that the rest of
// the process keeps the default algorithms only.
struct Rc4Provider {
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = ctx ? OSSL_PROVIDER_load(ctx, "legacy") : nullptr;
  EVP_CIPHER* cipher = legacy ? EVP_CIPHER_fetch(ctx, "RC4", nullptr) : nullptr;
  ~Rc4Provider() {
    EVP_CIPHER_free(cipher);
    if (legacy) OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(ctx);
  }
};
const EVP_CIPHER* rc4() {
  static Rc4Provider p;
  return p.cipher;
}

// One RC4 key stream, from its start.
class Rc4 {
 public:
  explicit Rc4(std::string_view key) {
    if (!ctx_ || !rc4()) return;
    ok_ = EVP_CipherInit_ex2(ctx_.get(), rc4(), nullptr, nullptr, 0, nullptr) &&
          EVP_CIPHER_CTX_set_key_length(ctx_.get(), static_cast<int>(key.size())) > 0 &&
          EVP_CipherInit_ex2(ctx_.get(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr, 0, nullptr);
  }
  bool apply(char* data, std::size_t n) {
    int out = 0;
    return ok_ && EVP_CipherUpdate(ctx_.get(), reinterpret_cast<unsigned char*>(data), &out,
                                   reinterpret_cast<const unsigned char*>(data), static_cast<int>(n));
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
  bool ok_ = false;
};

// The key of each block, from the password and what the encryption record holds.
struct KeyMaker {
  bool cryptoapi = false;
  std::string base;  // the truncated hash (RC4) or the salted hash (CryptoAPI)
  std::size_t key_bytes = 16;
  bool padded = true;
  std::string key(std::uint32_t block) const {
    if (!cryptoapi) return digest("MD5", base + le32(block));
    std::string k = digest("SHA1", base + le32(block)).substr(0, key_bytes);
    // The documented form of a 40-bit key is 128 bits, the last 88 of them zero; some writers
    // use the 40 bits alone. The verifier tells which.
    if (key_bytes == 5 && padded) k.append(11, '\0');
    return k;
  }
};

// The key maker when the built-in password opens the verifier, else none.
std::optional<KeyMaker> key_maker(std::string_view fp) {
  const std::string password = utf16le(default_password);
  if (fp.size() < 6 || u16(fp, 0) != 1) return std::nullopt;  // 0 is the XOR obfuscation of older files
  const std::uint16_t major = u16(fp, 2), minor = u16(fp, 4);
  KeyMaker km;
  std::string verifier, hash;
  std::size_t hash_size = 16;
  if (major == 1 && minor == 1) {
    if (fp.size() < 6 + 48) return std::nullopt;
    const std::string_view salt = fp.substr(6, 16);
    const std::string h0 = digest("MD5", password).substr(0, 5);
    std::string buffer;
    for (int i = 0; i < 16; ++i) buffer += h0, buffer += salt;
    km.base = digest("MD5", buffer).substr(0, 5);
    verifier = fp.substr(22, 16), hash = fp.substr(38, 16);
  } else if ((major == 2 || major == 3 || major == 4) && minor == 2) {
    // Flags, header size, the header (flags, size extra, algorithm, hash algorithm, key size ...),
    // then the verifier: salt size, salt, encrypted verifier, hash size, encrypted hash.
    if (fp.size() < 14) return std::nullopt;
    const std::uint32_t header_size = u32(fp, 10);
    const std::size_t header = 14;
    if (header_size < 20 || header_size > fp.size() - header) return std::nullopt;
    const std::uint32_t alg = u32(fp, header + 8), alg_hash = u32(fp, header + 12), bits = u32(fp, header + 16);
    if ((alg != 0 && alg != 0x6801) || (alg_hash != 0 && alg_hash != 0x8004)) return std::nullopt;
    const std::uint32_t key_bits = bits == 0 ? 40 : bits;
    if (key_bits < 40 || key_bits > 128 || key_bits % 8) return std::nullopt;
    const std::size_t v = header + header_size;
    if (fp.size() < v + 4 + 16 + 16 + 4 || u32(fp, v) != 16) return std::nullopt;
    hash_size = u32(fp, v + 36);
    if (hash_size != 20 || fp.size() < v + 40 + 20) return std::nullopt;
    km.cryptoapi = true;
    km.key_bytes = key_bits / 8;
    km.base = digest("SHA1", std::string(fp.substr(v + 4, 16)) + password);
    verifier = fp.substr(v + 20, 16), hash = fp.substr(v + 40, 20);
  } else {
    return std::nullopt;
  }
  if (km.base.empty()) return std::nullopt;
  for (bool padded : {true, false}) {
    km.padded = padded;
    // The verifier and its hash are one run of the key stream of block 0.
    std::string both = verifier + hash;
    Rc4 r(km.key(0));
    if (!r.apply(both.data(), both.size())) return std::nullopt;
    const std::string expected = digest(km.cryptoapi ? "SHA1" : "MD5", std::string_view(both).substr(0, 16));
    if (!expected.empty() && expected == both.substr(16, hash_size)) return km;
    if (km.key_bytes != 5) break;
  }
  return std::nullopt;
}

namespace rec {
constexpr std::uint16_t bof = 0x0809, filepass = 0x002F, usrexcl = 0x0194, filelock = 0x0195, interfacehdr = 0x00E1,
                        rrdinfo = 0x0196, rrdhead = 0x0138, boundsheet = 0x0085;
}

// How many bytes of a record's data an encryption or obfuscation leaves as they are, whichever
// of the two: all of those few records, the sheet's position in the stream of a sheet's entry.
std::size_t clear_bytes(std::uint16_t type, std::size_t len) {
  switch (type) {
    case rec::bof:
    case rec::filepass:
    case rec::usrexcl:
    case rec::filelock:
    case rec::interfacehdr:
    case rec::rrdinfo:
    case rec::rrdhead: return len;
    case rec::boundsheet: return 4;
    default: return 0;
  }
}

}  // namespace rc4_stream

// The XOR obfuscation of Excel 95 (and of some later files): a 16-byte array made from the
// password, applied to each record's data from an index that the record's place and size give.
namespace xor_stream {

constexpr std::string_view default_password = "VelvetSweatshop";
constexpr std::uint16_t initial_code[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                            0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr std::uint16_t xor_matrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
constexpr std::uint8_t pad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80, 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

std::uint16_t xor_key(std::string_view pw) {
  std::uint16_t key = initial_code[pw.size() - 1];
  std::size_t element = 104;
  for (std::size_t i = pw.size(); i-- > 0;) {
    std::uint8_t c = static_cast<std::uint8_t>(pw[i]);
    for (int bit = 0; bit < 7; ++bit, --element, c = static_cast<std::uint8_t>(c << 1))
      if (c & 0x40) key ^= xor_matrix[element];
  }
  return key;
}

std::uint16_t verifier(std::string_view pw) {
  std::uint16_t v = 0;
  std::string bytes(1, static_cast<char>(pw.size()));
  bytes += pw;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    const std::uint16_t rotated = static_cast<std::uint16_t>(((v & 0x4000) ? 1 : 0) | ((v << 1) & 0x7FFF));
    v = rotated ^ static_cast<std::uint8_t>(bytes[i]);
  }
  return v ^ 0xCE4B;
}

std::uint8_t xor_ror(std::uint8_t a, std::uint8_t b) {
  const std::uint8_t x = a ^ b;
  return static_cast<std::uint8_t>((x >> 1) | (x << 7));
}

std::array<std::uint8_t, 16> xor_array(std::string_view pw) {
  const std::uint16_t key = xor_key(pw);
  const std::uint8_t high = static_cast<std::uint8_t>(key >> 8), low = static_cast<std::uint8_t>(key & 0xFF);
  std::array<std::uint8_t, 16> a{};
  std::size_t i = pw.size();
  if (i % 2 == 1) {
    a[i] = xor_ror(pad[0], high);
    --i;
    a[i] = xor_ror(static_cast<std::uint8_t>(pw.back()), low);
  }
  while (i > 0) {
    --i;
    a[i] = xor_ror(static_cast<std::uint8_t>(pw[i]), high);
    --i;
    a[i] = xor_ror(static_cast<std::uint8_t>(pw[i]), low);
  }
  for (std::size_t at = 15, p = 15 - pw.size(); p > 0;) {
    a[at--] = xor_ror(pad[p--], high);
    a[at--] = xor_ror(pad[p--], low);
  }
  return a;
}

}  // namespace xor_stream
}  // namespace

std::optional<std::string> deobfuscate_xls_stream(std::string_view stream, std::string_view filepass, bool biff5) {
  namespace xs = xor_stream;
  namespace r4 = rc4_stream;
  // Excel 95 keeps the key and the verifier alone; later versions put the scheme before them.
  const std::size_t at = biff5 ? 0 : 2;
  if (filepass.size() < at + 4 || (!biff5 && u16(filepass, 0) != 0)) return std::nullopt;
  if (u16(filepass, at) != xs::xor_key(xs::default_password) ||
      u16(filepass, at + 2) != xs::verifier(xs::default_password))
    return std::nullopt;
  const auto array = xs::xor_array(xs::default_password);
  std::string plain(stream);
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const std::uint16_t type = u16(stream, pos);
    const std::size_t len = u16(stream, pos + 2);
    const std::size_t data = pos + 4, end = std::min(stream.size(), data + len);
    const std::size_t clear = r4::clear_bytes(type, len);
    // The index starts from where the record's data ends, and runs on over its clear bytes.
    std::size_t index = (data + len) % 16 + std::min(clear, end - data);
    for (std::size_t i = data + std::min(clear, end - data); i < end; ++i, ++index) {
      const std::uint8_t v = static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[i]) ^ array[index % 16]);
      plain[i] = static_cast<char>(static_cast<std::uint8_t>((v >> 5) | (v << 3)));
    }
    pos = data + len;
  }
  return plain;
}

bool encryption_record_cut(std::string_view fp, bool biff5) {
  if (biff5) return fp.size() < 4;
  if (fp.size() < 2) return true;
  if (u16(fp, 0) == 0) return fp.size() < 6;  // the XOR obfuscation: key and verifier
  if (u16(fp, 0) != 1 || fp.size() < 6) return fp.size() < 6;
  const std::uint16_t major = u16(fp, 2), minor = u16(fp, 4);
  if (major == 1 && minor == 1) return fp.size() < 6 + 48;  // salt, verifier and its hash
  if ((major == 2 || major == 3 || major == 4) && minor == 2) {
    if (fp.size() < 14) return true;
    const std::uint32_t header_size = u32(fp, 10);
    if (header_size > fp.size() - 14) return true;
    // The verifier after the header: salt size, salt, verifier, hash size and a SHA-1 hash.
    return fp.size() < 14 + std::size_t{header_size} + 60;
  }
  return false;  // a scheme not read here: nothing tells its length
}

std::optional<std::string> decrypt_xls_stream(std::string_view stream, std::string_view filepass) {
  namespace r4 = rc4_stream;
  auto km = r4::key_maker(filepass);
  if (!km) return std::nullopt;
  // The key stream runs over the whole stream, block by block from its start, record headers
  // included; only the data of most records is encrypted with it.
  std::string plain(stream);
  for (std::size_t at = 0; at < plain.size(); at += r4::block_size) {
    r4::Rc4 r(km->key(static_cast<std::uint32_t>(at / r4::block_size)));
    if (!r.apply(plain.data() + at, std::min(r4::block_size, plain.size() - at))) return std::nullopt;
  }
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const std::uint16_t type = u16(stream, pos);
    const std::size_t len = u16(stream, pos + 2);
    std::memcpy(plain.data() + pos, stream.data() + pos, 4);
    const std::size_t data = pos + 4, end = std::min(stream.size(), data + len);
    const std::size_t clear = std::min(r4::clear_bytes(type, len), end - data);
    std::memcpy(plain.data() + data, stream.data() + data, clear);
    pos = data + len;
  }
  return plain;
}

}  // namespace ruvarivedo::lists
