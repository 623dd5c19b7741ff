#pragma once
// The account's blocklists as the page sees them: which list, its status in the local cache, its
// entries, the address check's result and the progress of a long list operation; and the
// arguments of the list sub-commands.
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/grid_records.hpp"

namespace ruvarivedo::records {

// Unsubscribed, undeliverable, complaints, and addresses the address check found unroutable.
enum class Kind { unsub, bounce, complaint, unroutable };
constexpr auto describe_enum(args::Of<Kind>) {
  return args::text_enum<Kind>({"unsub", "bounce", "complaint", "unroutable"});
}

struct ListStatus {
  Kind kind = Kind::unsub;
  std::optional<std::string> tracking;  // the tracking account of an unsubscribe list
  std::optional<std::string> caption;
  std::int64_t count = 0;               // entries in the local cache
  std::optional<std::string> syncedAt;
  std::optional<std::string> error;     // of the last synchronisation
  bool operator==(const ListStatus&) const = default;
};
constexpr auto describe(args::Of<ListStatus>) {
  using S = ListStatus;
  return args::record("ListStatus", args::req("kind", &S::kind), args::req("tracking", &S::tracking),
                      args::req("caption", &S::caption), args::req("count", &S::count),
                      args::req("syncedAt", &S::syncedAt), args::req("error", &S::error));
}

// One cached entry, as the server gave it (`info` holds its details unchanged).
struct ListEntry {
  std::int64_t id = 0;
  std::string email;
  nlohmann::json info;
  std::optional<std::string> addedAt;
  std::optional<std::string> origin;
  std::optional<std::string> reason;
  bool operator==(const ListEntry&) const = default;
};
constexpr auto describe(args::Of<ListEntry>) {
  using E = ListEntry;
  return args::record("ListEntry", args::req("id", &E::id), args::req("email", &E::email), args::req("info", &E::info),
                      args::req("addedAt", &E::addedAt), args::req("origin", &E::origin),
                      args::req("reason", &E::reason));
}

struct ChecksStatus {
  std::uint64_t checked = 0;
  std::uint64_t unroutable = 0;
  std::vector<std::string> critic;  // addresses that would make the server refuse a whole sending
  std::optional<std::string> unavailable;
  std::optional<std::int64_t> pausedUntil;  // Unix seconds
  bool operator==(const ChecksStatus&) const = default;
};
constexpr auto describe(args::Of<ChecksStatus>) {
  using C = ChecksStatus;
  return args::record("ChecksStatus", args::req("checked", &C::checked), args::req("unroutable", &C::unroutable),
                      args::req("critic", &C::critic), args::req("unavailable", &C::unavailable),
                      args::req("pausedUntil", &C::pausedUntil));
}

// "sync" (kind, caption and ratio of the list being downloaded), "add", "remove", "backup" or
// "export" (done out of total).
struct ListsProgress {
  std::string phase;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<Kind> kind;
  std::optional<std::string> caption;
  std::optional<double> ratio;
  bool operator==(const ListsProgress&) const = default;
};
constexpr auto describe(args::Of<ListsProgress>) {
  using P = ListsProgress;
  return args::record("ListsProgress", args::req("phase", &P::phase), args::req("done", &P::done),
                      args::req("total", &P::total), args::req("kind", &P::kind), args::req("caption", &P::caption),
                      args::req("ratio", &P::ratio));
}

// The page of `lists_page` under its own name for the page's types.
constexpr std::string_view ts_name(args::Of<RowsPage<ListEntry>>) { return "ListEntriesPage"; }

// ---------------------------------------------------------------- arguments

// `account`: the account's technical id, "@" and the API's host; it names the account's cache.
struct ListsAccountArg {
  std::string account;
  bool operator==(const ListsAccountArg&) const = default;
};
constexpr auto describe(args::Of<ListsAccountArg>) {
  return args::record("Account", args::req("account", &ListsAccountArg::account));
}

struct ListsSyncArgs {
  std::string account;
  bool force = false;
  bool progress = false;  // publish the progress for lists_progress
  bool operator==(const ListsSyncArgs&) const = default;
};
constexpr auto describe(args::Of<ListsSyncArgs>) {
  using A = ListsSyncArgs;
  return args::record("S", args::req("account", &A::account), args::def("force", &A::force),
                      args::def("progress", &A::progress));
}

struct ListsPageArgs {
  std::string account;
  Kind kind = Kind::unsub;
  std::optional<std::string> tracking;
  std::string search;
  std::int64_t offset = 0;
  std::int64_t limit = 0;
  bool operator==(const ListsPageArgs&) const = default;
};
constexpr auto describe(args::Of<ListsPageArgs>) {
  using A = ListsPageArgs;
  return args::record("P", args::req("account", &A::account), args::req("kind", &A::kind),
                      args::opt_empty("tracking", &A::tracking), args::def("search", &A::search),
                      args::req("offset", &A::offset), args::req("limit", &A::limit));
}

struct ListsEmailsArgs {
  std::string account;
  Kind kind = Kind::unsub;
  std::optional<std::string> tracking;
  std::string search;
  bool operator==(const ListsEmailsArgs&) const = default;
};
constexpr auto describe(args::Of<ListsEmailsArgs>) {
  using A = ListsEmailsArgs;
  return args::record("L", args::req("account", &A::account), args::req("kind", &A::kind),
                      args::opt_empty("tracking", &A::tracking), args::def("search", &A::search));
}

// lists_add and lists_remove. The addresses come from `file`, else `text`, else `entries`.
struct ListsEditArgs {
  std::string account;
  Kind kind = Kind::unsub;
  std::optional<std::string> text;
  std::optional<std::string> file;
  std::vector<std::string> entries;
  std::optional<std::string> tracking;
  std::optional<std::uint64_t> confirm;  // the number the user typed to confirm a mass removal
  bool operator==(const ListsEditArgs&) const = default;
};
constexpr auto describe(args::Of<ListsEditArgs>) {
  using A = ListsEditArgs;
  return args::record("W", args::req("account", &A::account), args::req("kind", &A::kind), args::opt_empty("text", &A::text),
                      args::opt_empty("file", &A::file), args::def("entries", &A::entries),
                      args::opt_empty("tracking", &A::tracking), args::opt_empty("confirm", &A::confirm));
}

struct ListsExportArgs {
  std::string account;
  Kind kind = Kind::unsub;
  std::optional<std::string> tracking;
  std::string path;
  bool operator==(const ListsExportArgs&) const = default;
};
constexpr auto describe(args::Of<ListsExportArgs>) {
  using A = ListsExportArgs;
  return args::record("E", args::req("account", &A::account), args::req("kind", &A::kind),
                      args::opt_empty("tracking", &A::tracking), args::req("path", &A::path));
}

// ---------------------------------------------------------------- replies

struct ListsEditReply {
  std::uint64_t count = 0;
  std::optional<std::string> backup;  // the copy written before a removal
  std::vector<ListStatus> status;
  bool operator==(const ListsEditReply&) const = default;
};
constexpr auto describe(args::Of<ListsEditReply>) {
  using R = ListsEditReply;
  return args::record("ListsEditReply", args::req("count", &R::count), args::req("backup", &R::backup),
                      args::req("status", &R::status));
}

struct ListsSyncReply {
  bool done = false;  // false: another call was synchronising the same cache
  std::vector<ListStatus> status;
  bool operator==(const ListsSyncReply&) const = default;
};
constexpr auto describe(args::Of<ListsSyncReply>) {
  return args::record("ListsSyncReply", args::req("done", &ListsSyncReply::done),
                      args::req("status", &ListsSyncReply::status));
}

struct ListsExportReply {
  std::uint64_t rows = 0;
  std::string path;
  bool operator==(const ListsExportReply&) const = default;
};
constexpr auto describe(args::Of<ListsExportReply>) {
  return args::record("ListsExportReply", args::req("rows", &ListsExportReply::rows),
                      args::req("path", &ListsExportReply::path));
}

struct BlocksRefreshReply {
  DocInfo info;
  std::int64_t changed = 0;  // rows whose block reason changed
  bool operator==(const BlocksRefreshReply&) const = default;
};
constexpr auto describe(args::Of<BlocksRefreshReply>) {
  return args::record("BlocksRefreshReply", args::req("info", &BlocksRefreshReply::info),
                      args::req("changed", &BlocksRefreshReply::changed));
}

}  // namespace ruvarivedo::records
