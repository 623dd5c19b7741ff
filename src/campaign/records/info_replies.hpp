#pragma once
// The replies of the changing sub-commands that answer the refreshed document information with
// one more fact beside it: what they counted, the label of the step they undid, the domains left.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record_codec.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/domain_records.hpp"
#include "campaign/records/import_records.hpp"
#include "campaign/records/legacy_records.hpp"
#include "campaign/records/recents_records.hpp"

namespace ruvarivedo::records {

// rows_set_value, rows_set_consent, rows_set_sent, domains_fix: the rows changed.
struct InfoChanged {
  DocInfo info;
  std::int64_t changed = 0;
};
constexpr auto describe(args::Of<InfoChanged>) {
  return args::record("InfoChanged", args::req("info", &InfoChanged::info), args::req("changed", &InfoChanged::changed));
}

// rows_purge, anonymize_run: the rows removed.
struct InfoRemoved {
  DocInfo info;
  std::int64_t removed = 0;
};
constexpr auto describe(args::Of<InfoRemoved>) {
  return args::record("InfoRemoved", args::req("info", &InfoRemoved::info), args::req("removed", &InfoRemoved::removed));
}

// undo, redo: the label of the step undone or replayed (translated), none when there was none.
struct UndoReply {
  DocInfo info;
  std::optional<std::string> label;
};
constexpr auto describe(args::Of<UndoReply>) {
  return args::record("UndoReply", args::req("info", &UndoReply::info), args::req("label", &UndoReply::label));
}

// doc_save_as: whether the copy dropped the sending history (a new campaign).
struct SaveAsReply {
  DocInfo info;
  bool cleared = false;
};
constexpr auto describe(args::Of<SaveAsReply>) {
  return args::record("SaveAsReply", args::req("info", &SaveAsReply::info), args::req("cleared", &SaveAsReply::cleared));
}

// domains_rename: the rows changed and the domains as they are now.
struct DomainsChanged {
  DocInfo info;
  std::int64_t changed = 0;
  std::vector<DomainStat> domains;
};
constexpr auto describe(args::Of<DomainsChanged>) {
  return args::record("DomainsChanged", args::req("info", &DomainsChanged::info),
                      args::req("changed", &DomainsChanged::changed), args::req("domains", &DomainsChanged::domains));
}

// domains_delete: the rows removed and the domains left.
struct DomainsRemoved {
  DocInfo info;
  std::int64_t removed = 0;
  std::vector<DomainStat> domains;
};
constexpr auto describe(args::Of<DomainsRemoved>) {
  return args::record("DomainsRemoved", args::req("info", &DomainsRemoved::info),
                      args::req("removed", &DomainsRemoved::removed), args::req("domains", &DomainsRemoved::domains));
}

// stats360_highlight: the rows highlighted.
struct InfoHighlighted {
  DocInfo info;
  std::int64_t highlighted = 0;
};
constexpr auto describe(args::Of<InfoHighlighted>) {
  return args::record("InfoHighlighted", args::req("info", &InfoHighlighted::info),
                      args::req("highlighted", &InfoHighlighted::highlighted));
}

// legacy_import: the converted campaign, and what the conversion left behind (none when nothing).
struct LegacyImportReply {
  DocInfo info;
  std::optional<LegacyReport> report;
};
constexpr auto describe(args::Of<LegacyImportReply>) {
  return args::record("LegacyImportReply", args::req("info", &LegacyImportReply::info),
                      args::req("report", &LegacyImportReply::report));
}

// anonymize_check: whether the campaign is due for anonymisation, and what the user is asked.
struct AnonymizeCheck {
  bool due = false;
  bool ask = false;
  std::uint32_t months = 0;
  std::optional<std::string> lastSendingAt;
  std::int64_t rows = 0;
};
constexpr auto describe(args::Of<AnonymizeCheck>) {
  return args::record("AnonymizeCheck", args::req("due", &AnonymizeCheck::due), args::req("ask", &AnonymizeCheck::ask),
                      args::req("months", &AnonymizeCheck::months),
                      args::req("lastSendingAt", &AnonymizeCheck::lastSendingAt), args::req("rows", &AnonymizeCheck::rows));
}

// stats360_export: the file written.
struct PathReply {
  std::string path;
};
constexpr auto describe(args::Of<PathReply>) { return args::record("PathReply", args::req("path", &PathReply::path)); }

// import_commit: what the import did.
struct ImportCommitReply {
  DocInfo info;
  ImportReport report;
};
constexpr auto describe(args::Of<ImportCommitReply>) {
  return args::record("ImportCommitReply", args::req("info", &ImportCommitReply::info),
                      args::req("report", &ImportCommitReply::report));
}

// doc_open, doc_open_cloud: a file with a recovery copy is not opened; the copy is offered first.
struct RecoveryOffer {
  RecoveryCopy recovery;
};
constexpr auto describe(args::Of<RecoveryOffer>) {
  return args::record("RecoveryOffer", args::req("recovery", &RecoveryOffer::recovery));
}
using DocOpenReply = std::variant<DocInfo, RecoveryOffer>;
using DocOpenCloudReply = std::variant<LegacyImportReply, RecoveryOffer>;

// doc_save_as_cloud: the Cloud's refusal, or the campaign as saved there (`conflict` null).
struct CloudConflictReply {
  CloudConflict conflict;
};
constexpr auto describe(args::Of<CloudConflictReply>) {
  return args::record("CloudConflictReply", args::req("conflict", &CloudConflictReply::conflict));
}
struct CloudSavedAs {
  DocInfo info;
  bool cleared = false;
  std::nullptr_t conflict = nullptr;
};
constexpr auto describe(args::Of<CloudSavedAs>) {
  return args::record("CloudSavedAs", args::req("info", &CloudSavedAs::info), args::req("cleared", &CloudSavedAs::cleared),
                      args::req("conflict", &CloudSavedAs::conflict));
}
using SaveAsCloudReply = std::variant<CloudConflictReply, CloudSavedAs>;

}  // namespace ruvarivedo::records
