#pragma once
// xls workbooks (BIFF8) encrypted with RC4, either kind: the original RC4 scheme and the
// CryptoAPI one. Excel encrypts with its built-in password ("VelvetSweatshop") a workbook that
// is protected only against changes, and opens such a file without asking anything: so is it
// read here. A file encrypted with a password of the user's stays refused.
#include <optional>
#include <string>
#include <string_view>

namespace ruvarivedo::lists {

// The workbook stream with its records' data decrypted as Excel would with its built-in password,
// the encryption record left in place; none when the stream's encryption is not RC4 or needs
// another password. `filepass` is the encryption record's data.
std::optional<std::string> decrypt_xls_stream(std::string_view stream, std::string_view filepass);

}  // namespace ruvarivedo::lists
