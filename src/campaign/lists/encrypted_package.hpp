#pragma once
// Office programs save a workbook protected by a password to open as an OLE compound file that
// holds the encrypted package (streams "EncryptionInfo" and "EncryptedPackage") instead of the
// ZIP archive; an OpenDocument file so protected names its encryption in its manifest. Both are
// told apart from a damaged file, so that the user is asked for what would help.
#include <optional>
#include <string>
#include <string_view>

#include "campaign/lists/workbook.hpp"
#include "campaign/lists/zip_parts.hpp"

namespace ruvarivedo::lists {

// True for a compound file whose directory names an encrypted package.
bool is_encrypted_package(std::string_view bytes);

// The sheet of an encrypted package that the built-in password opens: the xlsx or xlsb archive
// inside, read from memory. Runs in the helper process, as the decryption does. `locked` for any
// other password or scheme; a package the password opens but that is cut short is damaged.
WorkbookResult read_encrypted_package(std::string_view file, const std::optional<std::string>& sheet);

// True when the package's manifest ("META-INF/manifest.xml") describes encrypted entries.
bool has_encrypted_entries(const ZipParts& zip);

}  // namespace ruvarivedo::lists
