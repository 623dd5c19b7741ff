#pragma once
// The document information that `doc_info` and every changing sub-command answer, and the small
// records written beside it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/grid_records.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/view_records.hpp"

namespace ruvarivedo::records {

// The summary of the list source the recipients are linked to.
struct ListSourceInfo {
  std::string label;
  std::optional<std::string> lastSync;  // none before the first update
  std::string linkedAt;
  bool operator==(const ListSourceInfo&) const = default;
};
constexpr auto describe(args::Of<ListSourceInfo>) {
  return args::record("ListSourceInfo", args::req("label", &ListSourceInfo::label),
                      args::opt("lastSync", &ListSourceInfo::lastSync), args::req("linkedAt", &ListSourceInfo::linkedAt));
}

struct DocInfo {
  std::string fileName;
  std::optional<std::string> path;
  std::optional<std::string> suggestedPath;
  std::optional<CloudRef> cloud;
  std::optional<CloudRef> suggestedCloud;
  bool dirty = false;
  std::vector<Column> columns;
  StateCounts counts;
  std::uint64_t viewLen = 0;
  std::uint64_t viewGen = 0;  // the stamp of the view's rows; a page or a target naming another is refused
  ViewSpec view;
  Message message;
  std::map<std::int64_t, std::string> highlightLabels;  // written with decimal keys
  std::optional<std::string> warning;
  std::optional<std::string> undo;
  std::optional<std::string> redo;
  std::optional<Tracking> tracking;
  bool trackingLocked = false;
  std::optional<ListSourceInfo> listSource;
  std::vector<std::string> functions;
  std::vector<std::string> dateFields;  // the six sending-date merge fields, in the interface language
  bool operator==(const DocInfo&) const = default;
};
constexpr auto describe(args::Of<DocInfo>) {
  using D = DocInfo;
  return args::record("DocInfo", args::req("fileName", &D::fileName), args::opt("path", &D::path),
                      args::opt("suggestedPath", &D::suggestedPath), args::opt("cloud", &D::cloud),
                      args::opt("suggestedCloud", &D::suggestedCloud), args::req("dirty", &D::dirty),
                      args::req("columns", &D::columns), args::req("counts", &D::counts), args::req("viewLen", &D::viewLen),
                      args::req("viewGen", &D::viewGen),                      args::req("view", &D::view), args::req("message", &D::message),
                      args::req("highlightLabels", &D::highlightLabels), args::opt("warning", &D::warning),
                      args::opt("undo", &D::undo), args::opt("redo", &D::redo), args::opt("tracking", &D::tracking),
                      args::req("trackingLocked", &D::trackingLocked), args::opt("listSource", &D::listSource),
                      args::req("functions", &D::functions), args::req("dateFields", &D::dateFields));
}

// The reply of the sub-commands that add rows.
// doc_save_conflict: what the file on disk holds that the campaign does not (real sendings, rows
// marked sent, another campaign); no reply when it holds nothing of the kind.
struct SaveConflict {
  std::int64_t sendings = 0;
  std::int64_t marks = 0;
  bool replaced = false;  // another campaign was saved under the file's name
  bool operator==(const SaveConflict&) const = default;
};
constexpr auto describe(args::Of<SaveConflict>) {
  return args::record("SaveConflict", args::req("sendings", &SaveConflict::sendings),
                      args::req("marks", &SaveConflict::marks), args::req("replaced", &SaveConflict::replaced));
}

struct RowsResult {
  DocInfo info;
  std::vector<std::int64_t> ids;     // the added rows, in the order they were added
  std::optional<std::uint64_t> index;  // view position of the first added row, when it is in the view
  bool operator==(const RowsResult&) const = default;
};
constexpr auto describe(args::Of<RowsResult>) {
  return args::record("RowsResult", args::req("info", &RowsResult::info), args::req("ids", &RowsResult::ids),
                      args::opt("index", &RowsResult::index));
}

// The reply of doc_save_cloud and doc_save_as_cloud: no conflict when the save went through.
struct CloudSaveReply {
  DocInfo info;
  std::optional<CloudConflict> conflict;
  bool operator==(const CloudSaveReply&) const = default;
};
constexpr auto describe(args::Of<CloudSaveReply>) {
  return args::record("CloudSaveReply", args::req("info", &CloudSaveReply::info), args::req("conflict", &CloudSaveReply::conflict));
}

// The reply of the Cloud's file and folder sub-commands and of name_check: the name as it now
// stands (or as it was checked).
struct CloudName {
  std::string name;
};
constexpr auto describe(args::Of<CloudName>) { return args::record("CloudName", args::req("name", &CloudName::name)); }

// The reply of rows_replace, applied or only counted.
struct ReplaceReply {
  DocInfo info;
  ReplaceResult report;
  bool operator==(const ReplaceReply&) const = default;
};
constexpr auto describe(args::Of<ReplaceReply>) {
  return args::record("ReplaceReply", args::req("info", &ReplaceReply::info), args::req("report", &ReplaceReply::report));
}

// The progress of a running sending (`send_progress` answers null when none runs).
struct SendProgress {
  bool test = false;
  bool scheduled = false;
  std::string phase;  // "prepare", "check", "send", "finish"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t ok = 0;
  std::uint64_t batch = 0;
  std::uint64_t batches = 0;
  bool operator==(const SendProgress&) const = default;
};
constexpr auto describe(args::Of<SendProgress>) {
  using S = SendProgress;
  return args::record("SendProgress", args::req("test", &S::test), args::req("scheduled", &S::scheduled),
                      args::req("phase", &S::phase), args::req("done", &S::done), args::req("total", &S::total),
                      args::req("ok", &S::ok), args::req("batch", &S::batch), args::req("batches", &S::batches));
}

}  // namespace ruvarivedo::records
