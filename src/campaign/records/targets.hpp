#pragma once
// Which recipient rows a command acts on (`Target`) and which cell of a row (`Field`), both
// tagged by "kind": {"kind": "ids", "ids": [4, 5]} or ["ids", [4, 5]].
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "base/record_codec.hpp"

namespace ruvarivedo::records {


// The rows whose ids are listed.
struct TargetIds {
  std::vector<std::int64_t> ids;
  bool operator==(const TargetIds&) const = default;
};
// The rows of the current grid view, in view order; with `gen`, only while the view is still the
// one of that stamp (the one the user saw when acting).
struct TargetView {
  std::optional<std::uint64_t> gen;
  bool operator==(const TargetView&) const = default;
};
// Every row, in the current sort order.
struct TargetAll {
  bool operator==(const TargetAll&) const = default;
};

using Target = std::variant<TargetIds, TargetView, TargetAll>;

constexpr auto describe(args::Of<TargetIds>) {
  return args::record("variant Target::Ids", args::req("ids", &TargetIds::ids));
}
constexpr auto describe(args::Of<TargetView>) {
  return args::record("variant Target::View", args::opt("gen", &TargetView::gen));
}
constexpr auto describe(args::Of<TargetAll>) { return args::empty_record<TargetAll>("variant Target::All"); }
constexpr auto describe_tagged(args::Of<Target>) {
  return args::tagged("Target", "kind", args::tag_case<TargetIds>("ids"), args::tag_case<TargetView>("view"),
                      args::tag_case<TargetAll>("all"));
}

// The recipient's address.
struct FieldEmail {
  bool operator==(const FieldEmail&) const = default;
};
// The user column with this id.
struct FieldColumn {
  std::int64_t id = 0;
  bool operator==(const FieldColumn&) const = default;
};

using Field = std::variant<FieldEmail, FieldColumn>;

constexpr auto describe(args::Of<FieldEmail>) { return args::empty_record<FieldEmail>("variant Field::Email"); }
constexpr auto describe(args::Of<FieldColumn>) {
  return args::record("variant Field::Column", args::req("id", &FieldColumn::id));
}
constexpr auto describe_tagged(args::Of<Field>) {
  return args::tagged("Field", "kind", args::tag_case<FieldEmail>("email"), args::tag_case<FieldColumn>("column"));
}

}  // namespace ruvarivedo::records
