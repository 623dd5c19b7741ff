#include "campaign/lists/encrypted_package.hpp"

#include "campaign/lists/compound_file.hpp"
#include "campaign/lists/package_decrypt.hpp"
#include "campaign/lists/xml_stream.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {

bool is_encrypted_package(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  return file && (file->has("EncryptionInfo") || file->has("EncryptedPackage"));
}

WorkbookResult read_encrypted_package(std::string_view file, const std::optional<std::string>& sheet) {
  auto zip = decrypt_package(file);
  if (!zip && zip.error() == PackageRefusal::damaged)
    return std::unexpected(
        WorkbookError{WorkbookError::Kind::open, i18n::translate_owned("le fichier est endommagé ou incomplet"), {}});
  if (!zip) return std::unexpected(WorkbookError{WorkbookError::Kind::locked, {}, {}});
  // Either OOXML format may be inside, whatever the file's name: the archive's workbook part tells.
  auto r = read_xlsx(*zip, sheet);
  if (r || r.error().kind != WorkbookError::Kind::open) return r;
  auto binary = read_xlsb(*zip, sheet);
  if (binary || binary.error().kind != WorkbookError::Kind::open) return binary;
  return r;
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
