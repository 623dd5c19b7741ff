#pragma once
// Reading the answers of the editor server's antispam analysis: the analysis itself, and the
// user message of a refused one.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "campaign/records/results_records.hpp"

namespace ruvarivedo::message {

// The analysis in the answer text of a successful request, or the reader's English text. Text
// that is not JSON reads as null; a member named twice in one object is refused rather than
// letting one of the two values win silently.
std::expected<records::antispam::Analysis, std::string> read_antispam_answer(std::string_view body);

// The user message of a failed analysis, from the answer's status and its `Reason` code.
std::string antispam_error_message(long status, const std::optional<std::string>& reason);

}  // namespace ruvarivedo::message
