#pragma once
// What this user chose on this computer for a campaign: its one-file-per-recipient pattern (with
// the list it was chosen for) and the list sources it re-reads. The record lives in the application data folder, never
// in the campaign file, so a campaign made elsewhere cannot claim a choice it did not get here.
// Entries are kept by the campaign's `file_uuid`.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

enum class ChoiceKind { pattern, source };

// The record's file: "chosen-here.json" in the application data folder.
std::filesystem::path chosen_here_file();

// Whether `value` was chosen here for the open campaign.
Result<bool> chosen_here(sqlite::Connection& conn, ChoiceKind kind, std::string_view value);
// The values chosen here for the open campaign, oldest first.
Result<std::vector<std::string>> chosen_values(sqlite::Connection& conn, ChoiceKind kind);
// Records `value` as chosen here for the open campaign (which gets an identifier first when it has
// none); a record that cannot be written fails, since the choice would not hold.
Result<void> remember_chosen(sqlite::Connection& conn, ChoiceKind kind, std::string_view value);
// The choices made for one identifier now belong to its replacement as well.
void carry_chosen(std::string_view from_uuid, std::string_view to_uuid);

}  // namespace ruvarivedo::store
