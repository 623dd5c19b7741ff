#pragma once
// One file per recipient: a path pattern whose file name holds merge tags, for example
// /home/me/Factures/{{Code client}}.pdf. The pattern is an absolute path of this computer (a
// share mounted in a folder counts as local); each recipient's values fill the file name.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/records/personal_attachment_records.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

// The largest personal file, in bytes (200 Ko).
inline constexpr std::int64_t personal_file_limit = 204800;

// A short reason, in the user's language, shown after the recipient's address.
using Reason = std::string;

Result<std::optional<std::string>> get_personal_attachment(sqlite::Connection& conn);
// A pattern that is not blank is stored trimmed (refused while shared attachments exist) and its
// folder recorded as chosen on this computer (chosen_here.hpp); none or blank removes it.
Result<void> set_personal_attachment(sqlite::Connection& conn, const std::optional<std::string>& pattern);
// The same, chosen by the user of the open campaign: it is known as confirmed for this session.
Result<void> set_personal_attachment(CampaignDoc& doc, const std::optional<std::string>& pattern);
// Whether the pattern's folder was chosen by this user on this computer for this campaign. A
// campaign file made elsewhere could otherwise make this computer's files leave as attachments:
// its pattern is held until the user chooses the folder here.
Result<bool> personal_attachment_confirmed(sqlite::Connection& conn, std::string_view pattern);
// Refuses a held pattern with the message that names its folder.
Result<void> check_personal_confirmed(sqlite::Connection& conn, std::string_view pattern);
// The open campaign's own answers: a pattern this session knew as confirmed stays confirmed through
// the edits the user made here since, and the record is brought up to the list as it now is.
Result<bool> personal_attachment_confirmed(CampaignDoc& doc, std::string_view pattern);
Result<void> check_personal_confirmed(CampaignDoc& doc, std::string_view pattern);
// Before an edit made here: learns, once a session, whether the pattern is confirmed for the list
// as it stands, so that the edit keeps it as it was.
Result<void> learn_personal_pattern(CampaignDoc& doc);
// Records, for the list as it now stands, a pattern kept confirmed through edits made here; a
// record that cannot be written leaves it to be chosen again after the campaign is reopened.
void record_personal_edits(CampaignDoc& doc);

// (folder part, file name) around the last "/"; no "/" gives an empty folder part.
std::pair<std::string, std::string> split_dir_file(std::string_view path);
// Whether the pattern can give each recipient a file of their own.
Result<void> check_personal_path(std::string_view pattern, const std::vector<std::string>& column_labels);
// The recipient's file path, or why none can be made.
std::expected<std::string, Reason> personal_file_name(std::string_view pattern,
                                                      const std::vector<std::string>& column_labels,
                                                      const std::string& email, const std::vector<std::string>& cells);

struct PersonalRecipient {
  std::int64_t id = 0;
  std::string token;
  std::string email;
  std::vector<std::string> cells;  // in column order, empty for NULL
};
// The first valid row of an address (trimmed, lower-cased), or none.
Result<std::optional<PersonalRecipient>> personal_field_values(sqlite::Connection& conn, std::string_view email);

// The file's size, from its metadata only, or the reason it cannot be attached.
std::expected<std::int64_t, Reason> check_personal_attachment(const std::string& path);
// The attachment object sent with the recipient: FileName, ContentType, B64Content.
std::expected<nlohmann::ordered_json, Reason> read_personal_file(const std::string& path);

// A pattern from one file the user picked: the longest value of a recipient found in its name
// becomes a tag; the path itself when none is found.
Result<std::string> guess_personal_attachment(sqlite::Connection& conn, const std::string& path);

// A file pattern of a previous-generation campaign, trimmed, with each [field] made a {{field}} tag.
std::string personal_pattern_to_merge_tags(std::string_view pattern);

// "{size} Ko" below 1 Mo, "{size} Mo" with one decimal from there, in the interface language.
std::string format_file_size(std::int64_t bytes);

// One recipient a sending would address: its address and its cells in column order.
struct AddressedRecipient {
  std::string email;
  std::vector<std::string> cells;
};
// Above this many addressed recipients the files are not looked at one by one.
inline constexpr std::size_t personal_check_limit = 2000;
// At most this many issues are listed.
inline constexpr std::size_t personal_issue_limit = 10;
// The check of the pattern, of the files of the recipients a sending would address (given in
// sending order, as the sending's selection keeps them) and of the test addresses that match no
// recipient. Files are looked at through their metadata only.
Result<PersonalCheck> check_personal_attachments(sqlite::Connection& conn, const std::string& pattern,
                                                 const std::vector<AddressedRecipient>& recipients);
Result<PersonalCheck> check_personal_attachments(CampaignDoc& doc, const std::string& pattern,
                                                 const std::vector<AddressedRecipient>& recipients);

}  // namespace ruvarivedo::store
