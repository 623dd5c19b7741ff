#pragma once
// The reading of an import file under way, process-wide: how far it is (polled by the page while
// the preview or the commit runs, without the document) and the user's request to stop it. The
// readers report where they are; in the reader process the reports go to the application through
// a pipe (reading_sink), which the application turns into the same record.
#include <cstdint>
#include <functional>
#include <optional>

#include "base/cmd_error.hpp"
#include "campaign/records/cloud_records.hpp"

namespace ruvarivedo::lists {

// "decrypt": rounds of a password's hash done of all; "read": the sheet's rows read (no total).
enum class ReadingPhase : std::uint8_t { decrypt = 1, read = 2 };

void report_reading(ReadingPhase phase, std::uint64_t done, std::uint64_t total = 0);
// Where the reports go instead of the record (the reader process's pipe); none: the record.
void set_reading_sink(std::function<void(ReadingPhase, std::uint64_t, std::uint64_t)> sink);

// True once the user asked the reading under way to stop: readers end as soon as they see it.
bool reading_stopped();
// "Lecture du fichier arrêtée.": what a reading the user stopped answers.
CmdError reading_stopped_error();
// Asks the reading under way to stop; false when none runs, or when it is past the point where a
// stop can still take back all it did (the import is then finishing).
bool stop_reading();
// Takes the reading past that point, where what it wrote is about to land: false when a stop was
// asked first, which the caller then obeys by taking everything back.
bool pass_last_stop();
// None while no reading runs.
std::optional<records::Progress> reading_progress_snapshot();

// One reading, from its start (the stop request of an earlier one forgotten) to its end.
struct ReadingScope {
  ReadingScope();
  ~ReadingScope();
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;
};

}  // namespace ruvarivedo::lists
