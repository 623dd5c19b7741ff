#pragma once
// The TypeScript form of the records the core reads and writes, taken from the same `describe`
// tables as the JSON codec, so that the page's types cannot drift from what the core accepts.
//
//   TypeScriptTypes t;
//   std::string name = t.ref<records::Update>();  // "Update", and `interface Update` declared
//
// Records and text enums are declared under their C++ name, tagged variants under their table's
// name (either can choose another with `ts_name`); two different types that would share a name
// stop the writer (it is a build tool). A std::optional member also admits null. A std::variant
// reply is the union of its records.
//
// A record has two forms. As the page sends it (`ref`), a key the reader may leave out (`opt`,
// `def`) is optional (`key?:`); as the page receives it (`reply_ref`), every key the writer writes
// is required and only one left out when empty (`omit_when_none`) is optional. A record met in
// both places whose forms differ is declared twice: the reply form under its name, the form the
// page sends as `<name>Input`. Which records are replies is known only once every command was
// met, so the writer runs twice: the first run's `replied()` is given to the second.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"

namespace ruvarivedo::commands {

namespace ts_detail {

template <class T>
constexpr std::string_view cpp_short_name() {
  std::string_view p = __PRETTY_FUNCTION__;  // "... [with T = ruvarivedo::records::Update; ...]"
  auto start = p.find("T = ") + 4;
  auto end = p.find_first_of(";]", start);
  auto full = p.substr(start, end - start);
  auto colon = full.rfind("::");
  return colon == std::string_view::npos ? full : full.substr(colon + 2);
}

// A record may choose its TypeScript name, `constexpr std::string_view ts_name(args::Of<T>)`,
// where its C++ name is shared by another record.
template <class T>
concept TsNamed = requires { ts_name(args::Of<T>{}); };
template <class T>
std::string ts_name_of() {
  if constexpr (TsNamed<T>)
    return std::string(ts_name(args::Of<T>{}));
  else
    return std::string(cpp_short_name<T>());
}

// A record whose JSON the core passes on as it came states its TypeScript form itself,
// `constexpr std::string_view ts_type(args::Of<T>)`, declared under its name.
template <class T>
concept TsWritten = requires { ts_type(args::Of<T>{}); };

template <class T>
inline constexpr bool is_variant_v = false;
template <class... A>
inline constexpr bool is_variant_v<std::variant<A...>> = true;

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;
template <class T>
inline constexpr bool is_pair_v = false;
template <class A, class B>
inline constexpr bool is_pair_v<std::pair<A, B>> = true;
template <class T>
inline constexpr bool is_int_map_v = false;
template <class T>
inline constexpr bool is_int_map_v<std::map<std::int64_t, T>> = true;
template <class T>
inline constexpr bool is_text_map_v = false;
template <class T>
inline constexpr bool is_text_map_v<std::map<std::string, T>> = true;

template <class T>
inline char identity;  // one address per type: tells two types of the same name apart

inline bool plain_key(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

inline std::string quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace ts_detail

class TypeScriptTypes {
 public:
  using Identities = std::set<const void*>;
  // A first run: it only learns which types are replies (its declarations are not kept).
  TypeScriptTypes() = default;
  // `replied`: the types a first run met as replies.
  explicit TypeScriptTypes(Identities replied) : replied_before_(std::move(replied)) {}

  // The TypeScript text naming T as the page sends it; records, variants and enums it reaches are
  // declared on the way.
  template <class T>
  std::string ref() {
    return in_form<T>(false);
  }
  // The same, as the page receives it: the writer writes every key but those left out when
  // empty, so only those are optional.
  template <class T>
  std::string reply_ref() {
    return in_form<T>(true);
  }

  // Every declaration, in name order.
  std::string declarations() const {
    std::string out;
    for (const auto& [name, text] : decls_) out += text + "\n";
    return out;
  }

  // The types met in the reply form.
  Identities replied() const {
    Identities out;
    for (const auto& [id, reply] : forms_)
      if (reply) out.insert(id);
    return out;
  }

 private:
  template <class T>
  std::string in_form(bool reply) {
    bool was = std::exchange(reply_, reply);
    std::string text = at<T>();
    reply_ = was;
    return text;
  }

  // T in the form of the moment (reply_).
  template <class T>
  std::string at() {
    using namespace ts_detail;
    if constexpr (std::is_same_v<T, std::string>) {
      return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "boolean";
    } else if constexpr (std::is_same_v<T, char32_t>) {
      return "string";  // a code point travels as a one-character string
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
      return "unknown";
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return "null";  // a reply that says only that the work is done
    } else if constexpr (std::is_arithmetic_v<T>) {
      return "number";
    } else if constexpr (TsWritten<T>) {
      std::string name = ts_name_of<T>();
      if (claim<T>(name)) declare(name, "export type " + name + " = " + std::string(ts_type(args::Of<T>{})) + ";\n");
      return name;
    } else if constexpr (is_variant_v<T> && !args::TaggedDescribed<T>) {
      return variant_of(static_cast<T*>(nullptr));
    } else if constexpr (args::is_optional_v<T>) {
      return at<typename T::value_type>() + " | null";
    } else if constexpr (is_vector_v<T>) {
      return "Array<" + at<typename T::value_type>() + ">";
    } else if constexpr (is_pair_v<T>) {
      return "[" + at<typename T::first_type>() + ", " + at<typename T::second_type>() + "]";
    } else if constexpr (is_int_map_v<T> || is_text_map_v<T>) {
      return "Record<string, " + at<typename T::mapped_type>() + ">";
    } else if constexpr (args::Described<T>) {
      std::string name = ts_name_of<T>() + input_suffix<T>();
      // A type alias rather than an interface: it reads as a plain record of its values
      // (Record<string, number> accepts a record of numbers).
      if (claim<T>(name) | first_in_form<T>())
        declare(name, "export type " + name + " = " + object_of(describe(args::Of<T>{}), "") + ";\n");
      return name;
    } else if constexpr (args::TaggedDescribed<T>) {
      constexpr auto d = describe_tagged(args::Of<T>{});
      std::string name;
      if constexpr (TsNamed<T>)
        name = std::string(ts_name(args::Of<T>{}));
      else
        name = std::string(d.name);
      name += input_suffix<T>();
      if (claim<T>(name) | first_in_form<T>()) {
        std::string text = "export type " + name + " =";
        std::apply([&](const auto&... c) { ((text += "\n  | " + case_of(c, d.tag_key)), ...); }, d.cases);
        declare(name, text + ";\n");
      }
      return name;
    } else if constexpr (args::EnumDescribed<T>) {
      std::string name = ts_name_of<T>();
      if (claim<T>(name)) {
        std::string text = "export type " + name + " =";
        std::string_view sep = " ";
        for (auto n : describe_enum(args::Of<T>{}).names) text += std::string(std::exchange(sep, " | ")) + quoted(n);
        declare(name, text + ";\n");
      }
      return name;
    } else {
      static_assert(sizeof(T) == 0, "no TypeScript form for this type");
    }
  }

  // True the first time `name` is met; a second type under the same name is a fault of the tables.
  template <class T>
  bool claim(const std::string& name) {
    auto [it, fresh] = owners_.emplace(name, &ts_detail::identity<T>);
    if (!fresh && it->second != &ts_detail::identity<T>) {
      std::fprintf(stderr, "two record types are both named %s\n", name.c_str());
      std::abort();
    }
    return fresh;
  }
  // True the first time T is met in the form of the moment.
  template <class T>
  bool first_in_form() {
    return forms_.emplace(&ts_detail::identity<T>, reply_).second;
  }
  // "Input" for the form the page sends of a reply record whose two forms differ.
  template <class T>
  std::string input_suffix() const {
    return !reply_ && replied_before_ && replied_before_->count(&ts_detail::identity<T>) && loose<T>() ? "Input" : "";
  }
  // One name, one text: two forms under one name are a fault of the writer itself.
  void declare(const std::string& name, std::string text) {
    auto [it, fresh] = decls_.emplace(name, text);
    if (!fresh && it->second != text && replied_before_) {
      std::fprintf(stderr, "two forms of %s under one name\n", name.c_str());
      std::abort();
    }
  }

  // True when T's two forms differ: some key in it, or in a record it holds, may be left out by
  // the reader and is written by the writer.
  template <class T>
  static constexpr bool loose() {
    using namespace ts_detail;
    if constexpr (args::is_optional_v<T> || is_vector_v<T>) {
      return loose<typename T::value_type>();
    } else if constexpr (is_pair_v<T>) {
      return loose<typename T::first_type>() || loose<typename T::second_type>();
    } else if constexpr (is_int_map_v<T> || is_text_map_v<T>) {
      return loose<typename T::mapped_type>();
    } else if constexpr (TsWritten<T>) {
      return false;
    } else if constexpr (is_variant_v<T> && !args::TaggedDescribed<T>) {
      return loose_alternatives(static_cast<T*>(nullptr));
    } else if constexpr (args::Described<T>) {
      return loose_fields(describe(args::Of<T>{}));
    } else if constexpr (args::TaggedDescribed<T>) {
      return std::apply([](const auto&... c) { return (loose<typename std::remove_cvref_t<decltype(c)>::type>() || ...); },
                        describe_tagged(args::Of<T>{}).cases);
    } else {
      return false;
    }
  }
  template <class... A>
  static constexpr bool loose_alternatives(std::variant<A...>*) {
    return (loose<A>() || ...);
  }
  template <class Desc>
  static constexpr bool loose_fields(const Desc& d) {
    return std::apply(
        [](const auto&... f) {
          return (((f.presence != args::Presence::Required && !f.omit_none) ||
                   loose<typename std::remove_cvref_t<decltype(f)>::member_type>()) ||
                  ...);
        },
        d.fields);
  }

  // A reply that is one of several records, told apart by their keys: one after the other.
  template <class... A>
  std::string variant_of(std::variant<A...>*) {
    std::string text;
    ((text += (text.empty() ? "" : " | ") + at<A>()), ...);
    return text;
  }

  template <class Desc>
  std::string object_of(const Desc& d, const std::string& first_line) {
    std::string body = first_line;
    std::apply([&](const auto&... f) { ((body += field_of(f)), ...); }, d.fields);
    if (body.empty()) return "{}";
    return "{\n" + body + "}";
  }

  template <class F>
  std::string field_of(const F& f) {
    using M = typename F::member_type;
    // The reader may leave out any key but a required one; the writer leaves out only an empty
    // optional marked so.
    const bool optional = reply_ ? f.omit_none : f.presence != args::Presence::Required || f.omit_none;
    std::string key = ts_detail::plain_key(f.key) ? std::string(f.key) : ts_detail::quoted(f.key);
    return "  " + key + (optional ? "?: " : ": ") + at<M>() + ";\n";
  }

  template <class C>
  std::string case_of(const C& c, std::string_view tag_key) {
    using Alt = typename C::type;
    std::string tag_line = "  " + std::string(tag_key) + ": " + ts_detail::quoted(c.tag) + ";\n";
    std::string inner = object_of(describe(args::Of<Alt>{}), tag_line);
    // One line per case reads better in a union.
    std::string flat;
    for (char ch : inner) flat += ch == '\n' ? ' ' : ch;
    while (flat.find("  ") != std::string::npos) flat.replace(flat.find("  "), 2, " ");
    if (flat.size() >= 2 && flat[flat.size() - 2] == ';') flat.erase(flat.size() - 2, 1);
    return flat;
  }

  std::map<std::string, std::string> decls_;
  std::map<std::string, const void*> owners_;
  std::set<std::pair<const void*, bool>> forms_;
  std::optional<Identities> replied_before_;
  bool reply_ = false;
};

}  // namespace ruvarivedo::commands
