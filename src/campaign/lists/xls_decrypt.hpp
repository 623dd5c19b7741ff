#pragma once
// xls workbooks encrypted with RC4 (BIFF8), either kind: the original RC4 scheme and the
// CryptoAPI one; and those obfuscated by XOR (Excel 95, and BIFF8 written so). Excel encrypts with its built-in password ("VelvetSweatshop") a workbook that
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

// The same for the XOR obfuscation under the built-in password: Excel 95's (`biff5`, whose
// encryption record holds the key and the verifier alone) and that of BIFF8 (scheme 0).
std::optional<std::string> deobfuscate_xls_stream(std::string_view stream, std::string_view filepass, bool biff5);

// True when the encryption record is shorter than its own scheme says it is: the file is damaged,
// whatever its password (`biff5` as above).
bool encryption_record_cut(std::string_view filepass, bool biff5);

}  // namespace ruvarivedo::lists
