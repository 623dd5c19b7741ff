/*
 * Checks a decoded API answer against a table of known calls. unexpected_answer drops the query,
 * finds the row whose method and path pattern match, and lets fits compare the JSON's kind and
 * members. A call without a row is accepted whatever it answers.
 */
#include "account/answer_shape.hpp"

#include <initializer_list>

#include "i18n/text.hpp"

namespace ruvarivedo::account {
namespace {

using json = nlohmann::json;

enum class Kind { object, array };

// any_of does not own its strings; they live as long as the static table below.
struct Shape {
  std::string_view method;
  std::string_view path;  // "#" stands for one segment of digits
  Kind kind;
  // An object must hold at least one of these members (none listed: any object).
  std::initializer_list<std::string_view> any_of;
};

// Only what the callers read: a member they can do without is not asked for.
const Shape shapes[] = {
    {"GET", "/user", Kind::object,
     {"Credits", "CreditsValidBefore", "Subscription", "SubscriptionUsedThisMonth", "DailyLimit", "TrackingAccounts",
      "Features", "email", "technicalId"}},
    {"GET", "/senders", Kind::object, {"OK", "PENDING"}},
    {"GET", "/lists", Kind::array, {}},
    {"GET", "/lists/#", Kind::object, {}},
    {"GET", "/lists/#/contacts", Kind::array, {}},
    {"GET", "/cloud/campaigns", Kind::array, {}},
    {"GET", "/cloud/campaignsfolders", Kind::array, {}},
    {"GET", "/blacklists", Kind::object, {"data", "query", "Accounts"}},
    {"GET", "/bounces", Kind::object, {"data", "query"}},
    {"GET", "/complaints", Kind::array, {}},
    {"POST", "/redlists/check", Kind::object, {"Filtered"}},
};

// The pattern must use up the whole path: "/lists/#" takes "/lists/42" but not
// "/lists/42/contacts", where "/contacts" is left over.
bool matches(std::string_view pattern, std::string_view path) {
  while (!pattern.empty()) {
    if (pattern.front() == '#') {
      std::size_t n = 0;
      while (n < path.size() && path[n] >= '0' && path[n] <= '9') ++n;
      // At least one digit is needed, so "/lists/" and "/lists/abc" match no row.
      if (n == 0) return false;
      pattern.remove_prefix(1);
      path.remove_prefix(n);
      continue;
    }
    if (path.empty() || path.front() != pattern.front()) return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
  }
  return path.empty();
}

bool fits(const Shape& shape, const json& value) {
  if (shape.kind == Kind::array) return value.is_array();
  if (!value.is_object()) return false;
  if (shape.any_of.size() == 0) return true;
  // Presence is enough: a member whose value is null counts.
  for (auto key : shape.any_of)
    if (value.contains(key)) return true;
  return false;
}

}  // namespace

std::optional<CmdError> unexpected_answer(std::string_view method, std::string_view path, const json& value) {
  // Without a '?', find gives npos and substr keeps the whole path. The error text below shows
  // this shortened path.
  path = path.substr(0, path.find('?'));
  for (const auto& shape : shapes) {
    if (shape.method != method || !matches(shape.path, path)) continue;
    if (fits(shape, value)) return std::nullopt;
    return cmd_error(
        "Réponse inattendue de l'API Ruvarivedo ({path}) : son contenu n'a pas la forme attendue. Un proxy ou un "
        "portail réseau s'interpose peut-être.",
        {{"path", std::string(path)}});
  }
  return std::nullopt;
}

}  // namespace ruvarivedo::account
