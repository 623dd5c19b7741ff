#pragma once
// A campaign file saved by another instance since this document opened or last saved it. Edits
// of one campaign follow "the last save wins", but sendings may not: a save that silently replaced
// a file holding another instance's sendings would make every later sending from it reach their
// recipients again. Nor may another campaign saved under the file's name be lost without a word.
// The stamp taken at the open and at each save tells whether the file changed since; only then is
// it read, to count the sendings and sent marks it holds that this document does not know, and to
// tell whether it still holds this campaign.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::store {

// The stamp of a regular file, or none (missing, unreadable, not a regular file).
std::optional<FileStamp> file_stamp_of(const std::filesystem::path& file);

struct UnknownOnDisk {
  std::int64_t sendings = 0;  // real sendings (one a batch) the file holds that the document does not
  std::int64_t marks = 0;     // recipients marked sent in the file, unmarked in the document
  bool other_campaign = false;  // the file now holds another campaign (saved under this name since)
  bool any() const { return sendings != 0 || marks != 0 || other_campaign; }
};

// What `file` holds that `doc` does not know, counted only when the file is not the one the
// document last read or wrote (`doc.file_stamp`). A file that cannot be read as a campaign holds
// nothing to keep: last save wins.
Result<UnknownOnDisk> unknown_on_disk(CampaignDoc& doc, const std::filesystem::path& file);

// The file now holds what the document holds: taken at each open and save of a file and each
// upload (a failure leaves none, and everything then counts as news to the file).
void note_sent_baseline(CampaignDoc& doc);
// Whether `file` already holds what the document's real sendings reached: each of them, with as
// many recipients accepted, and every recipient the document marks sent. False when unknown.
Result<bool> file_holds_sent(CampaignDoc& doc, const std::filesystem::path& file);
// The recipients that real sendings reached (accepted, or marked sent when unconfirmed) since
// the file last learnt the document's sendings: what it does not know until the next save.
Result<std::int64_t> sent_unknown_to_file(CampaignDoc& doc);

// The refusal of a save that would drop them: what the harness and the automatic saves answer.
CmdError saved_elsewhere_error(const std::filesystem::path& file, const UnknownOnDisk& unknown);

}  // namespace ruvarivedo::store
