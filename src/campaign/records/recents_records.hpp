#pragma once
// The home page's lists: the recent campaigns, what each one holds, and the recovery copies that
// stopped processes left behind.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record_codec.hpp"
#include "campaign/records/cloud_ref.hpp"

namespace ruvarivedo::records {

// One recent campaign: a file on this computer, or a Cloud document (`cloud` set).
struct RecentFile {
  std::string path;
  std::string fileName;
  std::string folder;
  std::string openedAt;
  bool exists = false;
  std::optional<CloudRef> cloud;
};
constexpr auto describe(args::Of<RecentFile>) {
  return args::record("RecentFile", args::req("path", &RecentFile::path), args::req("fileName", &RecentFile::fileName),
                      args::req("folder", &RecentFile::folder), args::req("openedAt", &RecentFile::openedAt),
                      args::req("exists", &RecentFile::exists), args::req("cloud", &RecentFile::cloud));
}

// What a recent campaign file holds, read without opening it.
struct RecentFileSummary {
  std::string path;
  std::int64_t recipients = 0;
  bool hasMessage = false;
  std::optional<std::string> nextScheduled;
  std::int64_t upcoming = 0;
  std::optional<std::string> lastSent;
  std::optional<std::string> modifiedAt;
};
constexpr auto describe(args::Of<RecentFileSummary>) {
  using S = RecentFileSummary;
  return args::record("RecentFileSummary", args::req("path", &S::path), args::req("recipients", &S::recipients),
                      args::req("hasMessage", &S::hasMessage), args::req("nextScheduled", &S::nextScheduled),
                      args::req("upcoming", &S::upcoming), args::req("lastSent", &S::lastSent),
                      args::req("modifiedAt", &S::modifiedAt));
}

// A recovery copy; `state` is "ok", or "damaged" when it can only be discarded.
struct RecoveryCopy {
  std::string id;
  std::string fileName;
  std::optional<std::string> source;
  std::optional<std::string> modifiedAt;
  std::int64_t rows = 0;
  std::string state;
  // A real sending was in progress in the copy: the page then warns that the saved file does not
  // know who it reached.
  bool interruptedSending = false;
};
constexpr auto describe(args::Of<RecoveryCopy>) {
  return args::record("RecoveryCopy", args::req("id", &RecoveryCopy::id), args::req("fileName", &RecoveryCopy::fileName),
                      args::req("source", &RecoveryCopy::source), args::req("modifiedAt", &RecoveryCopy::modifiedAt),
                      args::req("rows", &RecoveryCopy::rows), args::req("state", &RecoveryCopy::state),
                      args::req("interruptedSending", &RecoveryCopy::interruptedSending));
}

}  // namespace ruvarivedo::records
