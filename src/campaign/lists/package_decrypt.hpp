#pragma once
// xlsx and xlsb packages encrypted with Excel's built-in password ("VelvetSweatshop"): Excel
// writes a workbook protected only against changes so, and opens it without asking anything. The
// compound file holds the encryption's description ("EncryptionInfo") and the encrypted ZIP
// archive ("EncryptedPackage"), in either of Office's AES schemes: the standard one (a SHA-1 key,
// AES in ECB mode) and the agile one (described in XML, its hash, key size and spin count
// chosen by the writer, AES in CBC mode by segments of 4,096 bytes). A package encrypted with a
// password of the user's, or with another cipher, is not opened.
#include <expected>
#include <string>
#include <string_view>

namespace ruvarivedo::lists {

// Why an encrypted package gives no archive: a password other than the built-in one (or a scheme
// not read here), or a package that the built-in password opens but whose bytes are not all there.
enum class PackageRefusal { locked, damaged };

// The ZIP archive of an encrypted package when the built-in password opens it.
// `file`: the compound file's bytes.
std::expected<std::string, PackageRefusal> decrypt_package(std::string_view file);

}  // namespace ruvarivedo::lists
