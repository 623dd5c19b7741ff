#pragma once
// vCard files (2.1, 3.0 and 4.0): one row per address of each card, with ten fixed fields beside
// it. Lenient: what is not understood is skipped; only an unreadable file fails.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

// "e-mail", "Nom", "Prénom", "Nom complet", "Société", "Fonction", "Téléphone", "Adresse",
// "Ville", "Code postal", "Pays".
const std::vector<std::string>& vcard_headers();

Result<store::SourceTable> read_vcard_file(const std::filesystem::path& path);
store::CellRows parse_vcards(std::string_view text);
std::vector<std::string> split_vcard_components(std::string_view value);
std::string unescape_vcard_text(std::string_view value);

}  // namespace ruvarivedo::lists
