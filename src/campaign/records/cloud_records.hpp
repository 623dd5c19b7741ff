#pragma once
// Campaign files in the Cloud space, recents and conversions: argument records (all "struct A" in
// messages) and what is written back (listing entries, save conflicts, transfer progress, rows of
// the network diagnosis).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "campaign/records/cloud_ref.hpp"

namespace ruvarivedo::records {

// name_check
struct NameCheckArgs {
  std::string name;
  bool cloud = false;  // the name is meant for the Cloud space
  bool operator==(const NameCheckArgs&) const = default;
};
constexpr auto describe(args::Of<NameCheckArgs>) {
  return args::record("A", args::req("name", &NameCheckArgs::name), args::req("cloud", &NameCheckArgs::cloud));
}

// doc_open_cloud
struct DocOpenCloudArgs {
  std::string path;  // the Cloud folder
  std::string name;
  std::optional<std::string> account;
  std::optional<std::string> newName;  // for a previous-generation file converted on opening
  std::optional<bool> older;  // opened even though a recovery copy of it exists
  bool operator==(const DocOpenCloudArgs&) const = default;
};
constexpr auto describe(args::Of<DocOpenCloudArgs>) {
  using A = DocOpenCloudArgs;
  return args::record("A", args::req("path", &A::path), args::req("name", &A::name), args::opt_empty("account", &A::account),
                      args::opt_empty("newName", &A::newName), args::opt_empty("older", &A::older));
}

// doc_save_cloud: without `path` or `name` the campaign goes to its own Cloud place.
struct DocSaveCloudArgs {
  std::optional<std::string> path;
  std::optional<std::string> name;
  bool overwrite = false;
  bool operator==(const DocSaveCloudArgs&) const = default;
};
constexpr auto describe(args::Of<DocSaveCloudArgs>) {
  using A = DocSaveCloudArgs;
  return args::record("A", args::opt("path", &A::path), args::opt("name", &A::name), args::def("overwrite", &A::overwrite));
}

// doc_save_as_cloud
struct DocSaveAsCloudArgs {
  std::string path;
  std::string name;
  bool overwrite = false;
  bool operator==(const DocSaveAsCloudArgs&) const = default;
};
constexpr auto describe(args::Of<DocSaveAsCloudArgs>) {
  using A = DocSaveAsCloudArgs;
  return args::record("A", args::req("path", &A::path), args::req("name", &A::name), args::def("overwrite", &A::overwrite));
}

// cloud_move, cloud_rename, cloud_delete, cloud_folder_create, cloud_folder_rename, cloud_folder_delete
struct CloudFileArgs {
  std::string path;
  std::string name;
  std::string newName;
  std::string target;  // destination folder of cloud_move
  bool operator==(const CloudFileArgs&) const = default;
};
constexpr auto describe(args::Of<CloudFileArgs>) {
  using A = CloudFileArgs;
  return args::record("A", args::req("path", &A::path), args::req("name", &A::name), args::def("newName", &A::newName),
                      args::def("target", &A::target));
}

// recents_summary, attachment_add: local file paths.
struct PathsArgs {
  std::vector<std::string> paths;
  bool operator==(const PathsArgs&) const = default;
};
constexpr auto describe(args::Of<PathsArgs>) { return args::record("A", args::req("paths", &PathsArgs::paths)); }

// recents_list: none lists the local entries only.
struct AccountArgs {
  std::optional<std::string> account;
  bool operator==(const AccountArgs&) const = default;
};
constexpr auto describe(args::Of<AccountArgs>) { return args::record("A", args::opt_empty("account", &AccountArgs::account)); }

// cloud_file_forget
struct UrlArgs {
  std::string url;
  bool operator==(const UrlArgs&) const = default;
};
constexpr auto describe(args::Of<UrlArgs>) { return args::record("A", args::req("url", &UrlArgs::url)); }

// legacy_import: none lets the conversion choose the name.
struct LegacyImportArgs {
  std::string path;
  std::optional<std::string> newName;
  bool operator==(const LegacyImportArgs&) const = default;
};
constexpr auto describe(args::Of<LegacyImportArgs>) {
  return args::record("A", args::req("path", &LegacyImportArgs::path), args::opt("newName", &LegacyImportArgs::newName));
}

// One entry of a Cloud folder listing.
struct CloudEntry {
  std::string name;
  std::string folder;
  std::string kind;  // "dir", "campaign" or "legacy"
  std::uint64_t size = 0;
  std::string modified;                   // 14 digits, year to second, as the Cloud gives it
  std::optional<std::string> modifiedAt;  // RFC 3339 in UTC; none when `modified` cannot be read
  bool operator==(const CloudEntry&) const = default;
};
constexpr auto describe(args::Of<CloudEntry>) {
  using E = CloudEntry;
  return args::record("CloudEntry", args::req("name", &E::name), args::req("folder", &E::folder), args::req("kind", &E::kind),
                      args::req("size", &E::size), args::req("modified", &E::modified), args::opt("modifiedAt", &E::modifiedAt));
}

// Why a Cloud save did not replace the Cloud copy.
struct CloudConflict {
  std::string kind;  // "changed" or "exists"
  CloudEntry remote;
  bool operator==(const CloudConflict&) const = default;
};
constexpr auto describe(args::Of<CloudConflict>) {
  return args::record("CloudConflict", args::req("kind", &CloudConflict::kind), args::req("remote", &CloudConflict::remote));
}

// The running Cloud transfer (`transfer_progress` answers null between transfers).
struct Progress {
  std::string phase;  // "check", "prepare", "upload"; or "check", "download", "open"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Progress&) const = default;
};
constexpr auto describe(args::Of<Progress>) {
  return args::record("Progress", args::req("phase", &Progress::phase), args::req("done", &Progress::done),
                      args::req("total", &Progress::total));
}

// One result of the network diagnosis.
struct DiagnosticRow {
  std::string name;
  std::string url;
  bool ok = false;
  std::optional<std::uint64_t> ms;  // none when nothing was timed
  std::string message;
  bool operator==(const DiagnosticRow&) const = default;
};
constexpr auto describe(args::Of<DiagnosticRow>) {
  using D = DiagnosticRow;
  return args::record("DiagnosticRow", args::req("name", &D::name), args::req("url", &D::url), args::req("ok", &D::ok),
                      args::req("ms", &D::ms), args::req("message", &D::message));
}

}  // namespace ruvarivedo::records
