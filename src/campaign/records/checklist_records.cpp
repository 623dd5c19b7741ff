/*
 * Ranks and merges checklist findings, and reads loosely typed JSON answers. Folding relies on the
 * severity ranking, while the domain search lower-cases only the listed names, so its caller must
 * lower-case the other side. Nothing here keeps state between calls.
 */
#include "campaign/records/checklist_records.hpp"

#include <algorithm>

namespace ruvarivedo::message {

using json = nlohmann::json;

int status_severity(std::string_view status) {
  if (status == "error") return 3;
  if (status == "warn") return 2;
  if (status == "info" || status == "unknown") return 1;
  return 0;
}

void fold_point_status(std::string& status, std::vector<std::string>& details, std::string_view new_status,
                       std::string text) {
  // On equal rank the earlier status stays: "unknown" folded into "info" leaves "info".
  if (status_severity(new_status) > status_severity(status)) status = std::string(new_status);
  details.push_back(std::move(text));
}

bool json_flag_set(const json& value, std::string_view member) {
  if (!value.is_object()) return false;
  auto it = value.find(member);
  if (it == value.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // Floating-point numbers match neither test, so 1.0 counts as unset.
  if (it->is_number_integer()) return it->is_number_unsigned() ? it->get<std::uint64_t>() == 1 : it->get<std::int64_t>() == 1;
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    return s == "1" || s == "OK" || s == "true";
  }
  return false;
}

namespace {

std::string ascii_lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
  return s;
}

}  // namespace

// The result points into `domains` and lives no longer than it; the first match in list order
// wins, not the longest.
const json* find_account_domain(const json& domains, std::string_view domain) {
  const json* list = nullptr;
  if (domains.is_array())
    list = &domains;
  else if (domains.is_object()) {
    auto it = domains.find("data");
    if (it != domains.end() && it->is_array()) list = &*it;
  }
  if (!list) return nullptr;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    auto it = element.find("Domain");
    if (it == element.end() || !it->is_string()) continue;
    std::string d = ascii_lower(it->get<std::string>());
    // An empty name would otherwise match an empty domain or one ending in a dot.
    if (d.empty()) continue;
    if (domain == d) return &element;
    // For "mail.example.com" (16) and "example.com" (11), index 4 is the dot; "myexample.com" has
    // 'y' at index 1 and fails.
    if (domain.size() > d.size() && domain.ends_with(d) && domain[domain.size() - d.size() - 1] == '.') return &element;
  }
  return nullptr;
}

}  // namespace ruvarivedo::message
