#include "options/options_records.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace ruvarivedo::options {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// The options file is written and read from the same tables as the front end's records, so a
// member is named in one place only.

// The member at `key` of an object, or at `pos` of an array (records may be written by position).
const json* member(const json& j, std::string_view key, std::size_t pos) {
  if (j.is_object()) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  }
  if (j.is_array() && pos < j.size()) return &j[pos];
  return nullptr;
}

bool is_record(const json* v) { return v && (v->is_object() || v->is_array()); }

// Lenient reading: a member whose value is missing or cannot be read keeps its default, and a
// nested record is read member by member in the same way.
template <args::Described R>
R read_leniently(const json& j) {
  R out;
  std::apply(
      [&](const auto&... f) {
        std::size_t pos = 0;
        ([&] {
          using M = typename std::remove_cvref_t<decltype(f)>::member_type;
          using C = typename std::remove_cvref_t<decltype(f)>::codec;
          const json* v = member(j, f.key, pos++);
          if constexpr (args::Described<M>) {
            if (is_record(v)) out.*(f.member) = read_leniently<M>(*v);
          } else if (v) {
            M value{};
            std::string err;
            if (C::read(json(*v), value, err)) out.*(f.member) = std::move(value);
          }
        }(), ...);
      },
      describe(args::Of<R>{}).fields);
  return out;
}

// Members in declaration order (the reply form sorts its keys; the file keeps the table's order).
template <args::Described R>
ojson ordered(const R& r) {
  ojson j = ojson::object();
  std::apply(
      [&](const auto&... f) {
        ([&] {
          using M = typename std::remove_cvref_t<decltype(f)>::member_type;
          if constexpr (args::Described<M>)
            j[std::string(f.key)] = ordered(r.*(f.member));
          else
            j[std::string(f.key)] = r.*(f.member);
        }(), ...);
      },
      describe(args::Of<R>{}).fields);
  return j;
}

}  // namespace

std::string options_file_text(const AppOptions& o) {
  // Texts come from JSON or from the user's typing; a broken UTF-8 sequence is replaced rather
  // than making the save throw.
  return ordered(o).dump(2, ' ', false, json::error_handler_t::replace);
}

AppOptions options_from_file_text(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (!is_record(&j)) return AppOptions{};
  return read_leniently<AppOptions>(j);
}

}  // namespace ruvarivedo::options
