#pragma once
// The link of a recipient list to where it was imported from (the `listSource` setting), the
// counts of an update from that source, and the update's argument.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/record_codec.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/import_records.hpp"

namespace ruvarivedo::records {

// The rows come from a file, read again with the options of the import.
struct OriginFile {
  Source source;
  bool operator==(const OriginFile&) const = default;
};
// The rows come from an import stage sub-command, run again with these arguments; the arguments
// named in `secrets` were taken out and come back from the details saved on this workstation.
struct OriginConnector {
  std::string command;
  nlohmann::json args;
  std::string connector;
  std::vector<std::string> secrets;
  bool operator==(const OriginConnector&) const = default;
};
using Origin = std::variant<OriginFile, OriginConnector>;

constexpr auto describe(args::Of<OriginFile>) {
  return args::record("variant Origin::File", args::req("source", &OriginFile::source));
}
constexpr auto describe(args::Of<OriginConnector>) {
  using C = OriginConnector;
  return args::record("variant Origin::Connector", args::req("command", &C::command), args::req("args", &C::args),
                      args::req("connector", &C::connector), args::req("secrets", &C::secrets));
}
constexpr auto describe_tagged(args::Of<Origin>) {
  return args::tagged("Origin", "kind", args::tag_case<OriginFile>("file"), args::tag_case<OriginConnector>("connector"));
}

struct ListSource {
  std::string label;
  Origin origin;
  // One entry per source column: its header and where it went (ignore, email, consent, column).
  std::vector<std::pair<std::string, ImportTarget>> mapping;
  bool removeMissing = true;
  std::string linkedAt;
  std::optional<std::string> lastSync;
  std::optional<std::string> owner;  // the workstation that made the link or last took it over
  bool operator==(const ListSource&) const = default;
};
constexpr auto describe(args::Of<ListSource>) {
  using L = ListSource;
  return args::record("ListSource", args::req("label", &L::label), args::req("origin", &L::origin),
                      args::req("mapping", &L::mapping), args::req("removeMissing", &L::removeMissing),
                      args::req("linkedAt", &L::linkedAt), args::opt("lastSync", &L::lastSync),
                      args::def("owner", &L::owner));
}

// What an update from the source does, or would do.
struct SyncPlan {
  std::uint64_t sourceRows = 0;
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t missing = 0;
  std::uint64_t skipped = 0;
  std::vector<std::string> addedSample;
  std::vector<std::string> missingSample;
  bool operator==(const SyncPlan&) const = default;
};
constexpr auto describe(args::Of<SyncPlan>) {
  using P = SyncPlan;
  return args::record("SyncPlan", args::req("sourceRows", &P::sourceRows), args::req("added", &P::added),
                      args::req("updated", &P::updated), args::req("unchanged", &P::unchanged),
                      args::req("missing", &P::missing), args::req("skipped", &P::skipped),
                      args::req("addedSample", &P::addedSample), args::req("missingSample", &P::missingSample));
}

// source_sync: a preview (`apply` false) or the update itself, which is refused when the source no
// longer gives the [added, missing] counts the user saw. `apply` must be given: a call that forgot
// it neither previews nor updates. `removeMissing` may be null, but its place in the array form
// must be there.
struct SourceSyncArgs {
  bool apply = false;
  std::optional<bool> removeMissing;
  bool trust = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> expected;
  bool operator==(const SourceSyncArgs&) const = default;
};
constexpr auto describe(args::Of<SourceSyncArgs>) {
  using S = SourceSyncArgs;
  return args::record("A", args::req("apply", &S::apply), args::opt("removeMissing", &S::removeMissing),
                      args::def("trust", &S::trust), args::opt_empty("expected", &S::expected));
}

// source_sync's reply: the plan, the link as stored after the call, the document information.
struct SourceSyncReply {
  SyncPlan plan;
  std::optional<ListSource> source;
  DocInfo info;
};
constexpr auto describe(args::Of<SourceSyncReply>) {
  using R = SourceSyncReply;
  return args::record("SourceSyncReply", args::req("plan", &R::plan), args::req("source", &R::source),
                      args::req("info", &R::info));
}

}  // namespace ruvarivedo::records
