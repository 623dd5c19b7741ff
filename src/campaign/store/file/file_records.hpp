#pragma once
// The store's two file records: the working-copy sidecar (compact JSON) and the recents file
// (a pretty JSON array), with their CloudRef.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/store/file/cloud_doc_names.hpp"

namespace ruvarivedo::store {

struct WorkInfo {
  std::optional<std::filesystem::path> source;
  std::optional<CloudRef> cloud;
  std::uint32_t pid = 0;
  // Where a document without a file yet is proposed to be saved (a converted campaign's name):
  // written only when set, as "suggested"; readers that do not know it pass it by.
  std::optional<std::filesystem::path> suggested;
  bool operator==(const WorkInfo&) const = default;
};

struct Recent {
  std::string path;  // a file path, or the Cloud document key
  std::string opened_at;
  std::optional<CloudRef> cloud;
  bool operator==(const Recent&) const = default;
};

// None when the text is not a readable record: a missing `pid` (or `path`, `openedAt`, a
// CloudRef's `folder` or `name`), a value of the wrong type, a key given twice.
std::optional<WorkInfo> parse_work_info(std::string_view text);
// None when a path is not UTF-8 text.
std::optional<std::string> work_info_text(const WorkInfo& info);

std::optional<std::vector<Recent>> parse_recents(std::string_view text);
std::string recents_text(const std::vector<Recent>& list);

nlohmann::ordered_json cloud_ref_json(const CloudRef& ref);

}  // namespace ruvarivedo::store
