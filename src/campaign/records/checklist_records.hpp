#pragma once
// One point of the pre-send checklist and its step-bar form, with the small judgements several
// points share (a flag member of an API answer, the account domain a sender domain falls under,
// the folding of several findings into one point).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"

namespace ruvarivedo::message {

struct CheckPoint {
  std::string id;
  std::string group;  // French until the whole list is built, then translated
  std::string label;  // likewise
  std::string status;  // "ok", "info", "warn", "error" or "unknown"
  std::string summary;
  std::vector<std::string> details;
  std::optional<std::string> fix;
  std::optional<std::string> show;
  bool operator==(const CheckPoint&) const = default;
};
constexpr auto describe(args::Of<CheckPoint>) {
  using P = CheckPoint;
  return args::record("CheckPoint", args::req("id", &P::id), args::req("group", &P::group), args::req("label", &P::label),
                      args::req("status", &P::status), args::req("summary", &P::summary),
                      args::req("details", &P::details), args::opt("fix", &P::fix), args::opt("show", &P::show));
}

struct StepPoint {
  std::string step;  // "recipients", "message" or "send"
  std::string id;
  std::string status;  // "error" or "warn"
  std::string summary;
  std::optional<std::string> fix;
  std::optional<std::string> show;
  bool operator==(const StepPoint&) const = default;
};
constexpr auto describe(args::Of<StepPoint>) {
  using P = StepPoint;
  return args::record("StepPoint", args::req("step", &P::step), args::req("id", &P::id), args::req("status", &P::status),
                      args::req("summary", &P::summary), args::opt("fix", &P::fix), args::opt("show", &P::show));
}

// error 3, warn 2, info and unknown 1, anything else 0.
int status_severity(std::string_view status);

// The status becomes the new one when that one is strictly more severe; the text is always kept.
void fold_point_status(std::string& status, std::vector<std::string>& details, std::string_view new_status,
                       std::string text);

// true, 1, "1", "OK" or "true" (exactly); anything else, a missing member or a non-object is unset.
bool json_flag_set(const nlohmann::json& value, std::string_view member);

// The account domain (a list, or an object whose "data" is the list) that is the domain itself or
// one of its parents; the domain is given lower-cased.
const nlohmann::json* find_account_domain(const nlohmann::json& domains, std::string_view domain);

}  // namespace ruvarivedo::message

namespace ruvarivedo::records {

// The answers of checklist_run and steps.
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

}  // namespace ruvarivedo::records
