/*
 * Reads single members out of account answers already parsed as JSON and turns them into plain
 * values for the sending. Each reader checks the kind of a value before taking it, so a missing or
 * wrongly typed member gives a fixed result instead of a JSON exception. No state is kept between
 * calls, and the order of the calls is free.
 */
#include "campaign/sending/account_answers.hpp"

#include "base/unicode_text.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool daily_limit_reached(const json& user) {
  if (!user.is_object()) return true;
  auto it = user.find("DailyLimit");
  if (it == user.end() || it->is_null()) return true;
  // Compared as a double, so 200 and 200.0 both answer true, while 200.5 does not.
  if (it->is_number()) return it->get<double>() == 200.0;
  if (!it->is_string()) return false;
  auto t = base::trim_unicode_space(it->get_ref<const std::string&>());
  if (t.empty()) return true;
  std::string_view d = t;
  if (d.front() == '+' || d.front() == '-') d.remove_prefix(1);
  if (d.empty()) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  // A minus sign has passed the digit check by now, so "-200" ends here. "+0200" goes on, loses
  // its sign and leading zero, and is compared as "200".
  if (t.front() == '-') return false;
  while (d.size() > 1 && d.front() == '0') d.remove_prefix(1);
  return d == "200";
}

bool has_feature(const json& user, std::string_view feature) {
  if (!user.is_object()) return false;
  auto it = user.find("Features");
  if (it == user.end() || !it->is_array()) return false;
  for (const auto& f : *it)
    if (f.is_string() && f.get_ref<const std::string&>() == feature) return true;
  return false;
}

std::optional<std::pair<std::string, std::string>> tracking_account_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = v.find("ID");
  if (id == v.end() || !id->is_string()) return std::nullopt;
  auto caption = v.find("Caption");
  return std::pair{id->get<std::string>(),
                   caption != v.end() && caption->is_string() ? caption->get<std::string>() : std::string()};
}

std::vector<std::pair<std::string, std::string>> tracking_accounts(const json& user) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!user.is_object()) return out;
  auto it = user.find("TrackingAccounts");
  if (it == user.end() || !it->is_array()) return out;
  // Elements without a text ID are skipped, the others keep their order.
  for (const auto& e : *it)
    if (auto a = tracking_account_from_json(e)) out.push_back(std::move(*a));
  return out;
}

}  // namespace ruvarivedo::sending
