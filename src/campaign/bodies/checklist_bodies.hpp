#pragma once
// The pre-send checklist and the step bar's summary: the campaign is read once under the
// document lock; the checks that need the server run afterwards, in parallel, with the lock free.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "base/record_codec.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/message/checklist_records.hpp"
#include "campaign/records/results_records.hpp"

namespace ruvarivedo::bodies {

struct ChecklistReply {
  std::vector<message::CheckPoint> items;
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::string at;
  bool online = false;
  bool operator==(const ChecklistReply&) const = default;
};
constexpr auto describe(args::Of<ChecklistReply>) {
  using R = ChecklistReply;
  return args::record("ChecklistReply", args::req("items", &R::items), args::req("errors", &R::errors),
                      args::req("warnings", &R::warnings), args::req("at", &R::at), args::req("online", &R::online));
}

struct StepsReply {
  std::optional<std::string> lastSent;
  std::optional<std::string> nextScheduled;
  std::vector<message::StepPoint> points;
  std::int64_t selected = 0;
  std::int64_t total = 0;
  std::int64_t upcoming = 0;
  bool operator==(const StepsReply&) const = default;
};
constexpr auto describe(args::Of<StepsReply>) {
  using R = StepsReply;
  return args::record("StepsReply", args::opt("lastSent", &R::lastSent), args::opt("nextScheduled", &R::nextScheduled),
                      args::req("points", &R::points), args::req("selected", &R::selected),
                      args::req("total", &R::total), args::req("upcoming", &R::upcoming));
}

Result<ChecklistReply> checklist_run(DocCallContext& ctx, records::ChecklistRunArgs&& a);
Result<StepsReply> steps(DocCallContext& ctx);

// {analysis, at}: the editor server's antispam analysis of the message as it is stored.
Result<nlohmann::json> antispam_run(DocCallContext& ctx, records::AntispamRunArgs&& a);

}  // namespace ruvarivedo::bodies
