#include "campaign/lists/encrypted_package.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "campaign/lists/xml_stream.hpp"

namespace ruvarivedo::lists {
namespace {

constexpr std::string_view cfb_signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::uint32_t end_of_chain = 0xFFFFFFFEu;

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  if (at + 4 > b.size()) return end_of_chain;
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A compound file read just far enough for the names of its directory: the allocation table
// (from the header's list and the chain of its extension sectors), then the directory's chain.
// Every chain is walked at most once per sector of the file, so a loop ends.
class Compound {
 public:
  explicit Compound(std::string_view b) : b_(b) {
    const unsigned shift = static_cast<unsigned char>(b.size() > 0x1E ? b[0x1E] : 0);
    if (shift != 9 && shift != 12) return;
    sector_ = std::size_t(1) << shift;
    sectors_ = b.size() > sector_ ? (b.size() - sector_ + sector_ - 1) / sector_ : 0;
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < 109; ++i) fat_sectors.push_back(u32_at(b, 0x4C + 4 * i));
    std::uint32_t difat = u32_at(b, 0x44);
    for (std::size_t hops = 0; difat < sectors_ && hops <= sectors_; ++hops) {
      const std::size_t base = offset(difat);
      const std::size_t per = sector_ / 4 - 1;
      for (std::size_t i = 0; i < per; ++i) fat_sectors.push_back(u32_at(b, base + 4 * i));
      difat = u32_at(b, base + 4 * per);
    }
    for (std::uint32_t s : fat_sectors) {
      if (s >= sectors_) continue;
      const std::size_t base = offset(s);
      for (std::size_t i = 0; i < sector_ / 4 && fat_.size() < sectors_; ++i) fat_.push_back(u32_at(b, base + 4 * i));
    }
    ok_ = true;
  }

  // Calls fn(name) with each directory entry's name, as ASCII (other units become '?').
  template <class Fn>
  void each_name(Fn&& fn) const {
    if (!ok_) return;
    std::uint32_t s = u32_at(b_, 0x30);
    for (std::size_t hops = 0; s < sectors_ && hops <= sectors_; ++hops) {
      const std::size_t base = offset(s);
      for (std::size_t e = 0; e + 128 <= sector_ && base + e + 128 <= b_.size(); e += 128) {
        const std::size_t at = base + e;
        const std::size_t len = std::min<std::size_t>(64, static_cast<unsigned char>(b_[at + 64]) |
                                                              (static_cast<unsigned char>(b_[at + 65]) << 8));
        std::string name;
        for (std::size_t k = 0; k + 1 < len; k += 2) {
          const unsigned u = static_cast<unsigned char>(b_[at + k]) | (static_cast<unsigned char>(b_[at + k + 1]) << 8);
          if (u == 0) break;
          name += u < 0x80 ? static_cast<char>(u) : '?';
        }
        fn(name);
      }
      s = s < fat_.size() ? fat_[s] : end_of_chain;
    }
  }

 private:
  std::size_t offset(std::uint32_t sector) const { return (std::size_t(sector) + 1) * sector_; }
  std::string_view b_;
  std::size_t sector_ = 512, sectors_ = 0;
  std::vector<std::uint32_t> fat_;
  bool ok_ = false;
};

}  // namespace

bool is_encrypted_package(std::string_view bytes) {
  if (!bytes.starts_with(cfb_signature)) return false;
  bool info = false, package = false;
  Compound(bytes).each_name([&](const std::string& name) {
    info |= name == "EncryptionInfo";
    package |= name == "EncryptedPackage";
  });
  return info || package;
}

bool has_encrypted_entries(const ZipParts& zip) {
  if (!zip.has("META-INF/manifest.xml")) return false;
  bool found = false;
  XmlStream xml({[&](std::string_view name, const XML_Char**) {
                   if (name == "encryption-data") found = true, xml.stop();
                 },
                 nullptr, nullptr});
  // A manifest that cannot be read says nothing of encryption: the reading goes on and meets
  // whatever is wrong with the file.
  (void)zip.stream("META-INF/manifest.xml", [&](std::string_view chunk) { return xml.feed(chunk) && !xml.stopped(); });
  return found;
}

}  // namespace ruvarivedo::lists
