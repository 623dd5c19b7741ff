#include "campaign/lists/encrypted_package.hpp"

#include "campaign/lists/compound_file.hpp"
#include "campaign/lists/xml_stream.hpp"

namespace ruvarivedo::lists {

bool is_encrypted_package(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  return file && (file->has("EncryptionInfo") || file->has("EncryptedPackage"));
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
