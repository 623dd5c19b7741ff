#pragma once
// Reading JSON values into typed records, and writing records back as JSON.
//
// A record is a plain struct whose default-constructed value holds the defaults, plus one table
// that names its keys in declaration order, found by argument-dependent lookup:
//
//   struct Window { std::uint64_t offset = 0; std::uint64_t limit = 0; };
//   constexpr auto describe(args::Of<Window>) {
//     return args::record("Window", args::req("offset", &Window::offset), args::req("limit", &Window::limit));
//   }
//
// Presence: `req` (absent: "missing field"), `opt` (member is std::optional: absent or null is none,
// but the array form must reach it), `opt_empty` (the same, and an array form that stops before it
// leaves it none too), `def` (absent: the member keeps its default-constructed value; with a
// std::optional member null is none too). `omit_when_none(def(...))` leaves an empty
// optional out of the written object instead of writing null.
//
// The member's C++ type chooses the JSON kind and its name in messages:
//   std::string "a string", bool "a boolean", std::int64_t "i64", std::int32_t "i32",
//   std::uint64_t "usize" (counts), std::uint32_t "u32", std::uint16_t "u16", double "f64",
//   nlohmann::json any value, std::optional<T> null or T, std::vector<T> "a sequence",
//   std::pair<A, B> "a tuple of size 2", std::map<std::int64_t, T> an object with decimal keys,
//   a described record "struct Name", a tagged variant (`describe_tagged`: a std::variant of
//   described records told apart by a tag key, "internally tagged enum Name") or a text enum
//   (`describe_enum` with `text_enum`). A field can name another codec:
//   args::req("n", &R::n, args::as<args::U64>) reads an unsigned number named "u64".
//
// Reading takes the JSON value over: texts, arrays and nested values are moved into the record.
// Failures are the reader's English texts ("missing field `path`", "invalid type: integer `5`,
// expected a string" ...), never translated; parse_args puts them into "Paramètres invalides : {e}".
// Writing (nlohmann::json(record), hence `to_json_value`) gives every key, null for an empty
// optional, keys in byte order.
#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo {

namespace args {

using json = nlohmann::json;

// ---------------------------------------------------------------- the reader's texts

// How a value is named after "invalid type: " or "invalid value: ": null, boolean `true`,
// integer `5`, floating point `1.5`, string "a\"b", sequence, map.
std::string describe_found(const json& v);
// The shortest plain decimal text that reads back to x, without exponent; a whole number keeps
// ".0" ("2.0", "1000.0", "10000000000000000.0", "0.00000015").
std::string float_text(double x);

std::string invalid_type(const json& found, std::string_view expected);
std::string invalid_value(const json& found, std::string_view expected);
std::string missing_field(std::string_view key);
// "invalid length 0, expected struct Email with 1 element"
std::string invalid_length_struct(std::size_t at, std::string_view name, std::size_t fields);
// "invalid length 3, expected fewer elements in array"
std::string invalid_length_long(std::size_t len);
// "invalid length 2, expected 1 element in sequence"
std::string invalid_length_in_sequence(std::size_t len, std::size_t expected);
// "unknown variant `x`, expected one of `ids`, `view`, `all`" (two names: "`a` or `b`")
std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names);

// ---------------------------------------------------------------- codecs

// Reads a value into `out` (true) or sets `err` (false); writes it as JSON.
template <class T, class = void>
struct Codec;

template <class T>
struct Of {};

namespace detail {

template <std::integral I>
bool read_integer(json&& v, I& out, std::string& err, std::string_view expected) {
  using L = std::numeric_limits<I>;
  if (v.is_number_unsigned()) {
    auto n = v.get_ref<const json::number_unsigned_t&>();
    if (n > static_cast<std::uint64_t>(L::max())) return err = invalid_value(v, expected), false;
    out = static_cast<I>(n);
    return true;
  }
  if (v.is_number_integer()) {
    auto n = v.get_ref<const json::number_integer_t&>();
    if (n >= 0) {
      if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(L::max())) return err = invalid_value(v, expected), false;
    } else if constexpr (std::is_unsigned_v<I>) {
      return err = invalid_value(v, expected), false;
    } else if (n < static_cast<std::int64_t>(L::min())) {
      return err = invalid_value(v, expected), false;
    }
    out = static_cast<I>(n);
    return true;
  }
  err = invalid_type(v, expected);
  return false;
}

}  // namespace detail

template <class I, const char* Name>
struct IntegerCodec {
  static bool read(json&& v, I& out, std::string& err) { return detail::read_integer(std::move(v), out, err, Name); }
  static json write(const I& v) { return json(v); }
};

inline constexpr char i64_name[] = "i64";
inline constexpr char i32_name[] = "i32";
inline constexpr char usize_name[] = "usize";
inline constexpr char u64_name[] = "u64";
inline constexpr char u32_name[] = "u32";
inline constexpr char u16_name[] = "u16";

template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t, i64_name> {};
template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t, i32_name> {};
// Counts, sizes and positions.
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t, usize_name> {};
template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t, u32_name> {};
template <>
struct Codec<std::uint16_t> : IntegerCodec<std::uint16_t, u16_name> {};
// An unsigned 64-bit number that is not a count: named "u64" in messages.
using U64 = IntegerCodec<std::uint64_t, u64_name>;

template <>
struct Codec<double> {
  static bool read(json&& v, double& out, std::string& err) {
    if (v.is_number_float()) return out = v.get_ref<const json::number_float_t&>(), true;
    if (v.is_number_unsigned()) return out = double(v.get_ref<const json::number_unsigned_t&>()), true;
    if (v.is_number_integer()) return out = double(v.get_ref<const json::number_integer_t&>()), true;
    err = invalid_type(v, "f64");
    return false;
  }
  static json write(const double& v) { return json(v); }
};

template <>
struct Codec<bool> {
  static bool read(json&& v, bool& out, std::string& err) {
    if (v.is_boolean()) return out = v.get_ref<const json::boolean_t&>(), true;
    err = invalid_type(v, "a boolean");
    return false;
  }
  static json write(const bool& v) { return json(v); }
};

// A key that is always null: one case of a reply says so where the other holds a value.
template <>
struct Codec<std::nullptr_t> {
  static bool read(json&& v, std::nullptr_t&, std::string& err) {
    if (v.is_null()) return true;
    err = invalid_type(v, "null");
    return false;
  }
  static json write(const std::nullptr_t&) { return json(nullptr); }
};

template <>
struct Codec<std::string> {
  static bool read(json&& v, std::string& out, std::string& err) {
    if (v.is_string()) return out = std::move(v.get_ref<json::string_t&>()), true;
    err = invalid_type(v, "a string");
    return false;
  }
  static json write(const std::string& v) { return json(v); }
};

// Any JSON value, null included, kept as it is.
template <>
struct Codec<json> {
  static bool read(json&& v, json& out, std::string&) { return out = std::move(v), true; }
  static json write(const json& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(json&& v, std::optional<T>& out, std::string& err) {
    if (v.is_null()) return out.reset(), true;
    T value{};
    if (!Codec<T>::read(std::move(v), value, err)) return false;
    out = std::move(value);
    return true;
  }
  static json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : json(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(json&& v, std::vector<T>& out, std::string& err) {
    if (!v.is_array()) return err = invalid_type(v, "a sequence"), false;
    auto& items = v.get_ref<json::array_t&>();
    out.clear();
    out.reserve(items.size());
    for (auto& item : items) {
      if (!Codec<T>::read(std::move(item), out.emplace_back(), err)) return false;
      item = nullptr;  // what the record did not take goes now: a long list is never held twice
    }
    return true;
  }
  static json write(const std::vector<T>& v) {
    json out = json::array();
    auto& items = out.get_ref<json::array_t&>();
    items.reserve(v.size());
    for (const auto& item : v) items.push_back(Codec<T>::write(item));
    return out;
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static bool read(json&& v, std::pair<A, B>& out, std::string& err) {
    if (!v.is_array()) return err = invalid_type(v, "a tuple of size 2"), false;
    auto& items = v.get_ref<json::array_t&>();
    for (std::size_t i = 0; i < 2; ++i) {
      if (i >= items.size()) return err = "invalid length " + std::to_string(i) + ", expected a tuple of size 2", false;
      bool ok = i == 0 ? Codec<A>::read(std::move(items[0]), out.first, err) : Codec<B>::read(std::move(items[1]), out.second, err);
      if (!ok) return false;
    }
    if (items.size() > 2) return err = invalid_length_long(items.size()), false;
    return true;
  }
  static json write(const std::pair<A, B>& v) { return json::array({Codec<A>::write(v.first), Codec<B>::write(v.second)}); }
};

// An object whose keys are decimal integers (highlight codes).
template <class T>
struct Codec<std::map<std::int64_t, T>> {
  static bool read(json&& v, std::map<std::int64_t, T>& out, std::string& err) {
    if (!v.is_object()) return err = invalid_type(v, "a map"), false;
    out.clear();
    for (auto& [key, value] : v.get_ref<json::object_t&>()) {
      std::int64_t code = 0;
      if (!parse_key(key, code)) return err = invalid_value(json(key), "i64"), false;
      if (!Codec<T>::read(std::move(value), out[code], err)) return false;
    }
    return true;
  }
  static json write(const std::map<std::int64_t, T>& v) {
    json out = json::object();
    for (const auto& [code, value] : v) out[std::to_string(code)] = Codec<T>::write(value);
    return out;
  }
  static bool parse_key(const std::string& key, std::int64_t& out) {
    auto parsed = json::parse(key, nullptr, false);
    std::string ignored;
    return detail::read_integer(std::move(parsed), out, ignored, "i64") && std::to_string(out) == key;
  }
};

// ---------------------------------------------------------------- records

enum class Presence { Required, Optional, OptionalEmpty, Defaulted };

template <class R, class M, class C>
struct FieldDesc {
  using record_type = R;
  using member_type = M;
  using codec = C;
  std::string_view key;
  M R::*member;
  Presence presence;
  bool omit_none = false;  // written without the key (rather than null) when empty
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// The writer leaves the key out when the optional member is empty.
template <class R, class M, class C>
constexpr FieldDesc<R, M, C> omit_when_none(FieldDesc<R, M, C> f) {
  static_assert(is_optional_v<M>);
  f.omit_none = true;
  return f;
}

template <class C>
struct CodecTag {};
// Names the codec of one field: args::req("n", &R::n, args::as<args::U64>).
template <class C>
inline constexpr CodecTag<C> as{};

template <class R, class M>
constexpr FieldDesc<R, M, Codec<M>> req(std::string_view key, M R::*member) {
  return {key, member, Presence::Required};
}
template <class R, class M, class C>
constexpr FieldDesc<R, M, C> req(std::string_view key, M R::*member, CodecTag<C>) {
  return {key, member, Presence::Required};
}
template <class R, class T>
constexpr FieldDesc<R, std::optional<T>, Codec<std::optional<T>>> opt(std::string_view key, std::optional<T> R::*member) {
  return {key, member, Presence::Optional};
}
template <class R, class T>
constexpr FieldDesc<R, std::optional<T>, Codec<std::optional<T>>> opt_empty(std::string_view key,
                                                                            std::optional<T> R::*member) {
  return {key, member, Presence::OptionalEmpty};
}
template <class R, class M>
constexpr FieldDesc<R, M, Codec<M>> def(std::string_view key, M R::*member) {
  return {key, member, Presence::Defaulted};
}
template <class R, class M, class C>
constexpr FieldDesc<R, M, C> def(std::string_view key, M R::*member, CodecTag<C>) {
  return {key, member, Presence::Defaulted};
}

template <class R, class... Fs>
struct RecordDesc {
  std::string_view name;  // "Window": messages say "struct Window"
  std::tuple<Fs...> fields;
  static constexpr std::size_t size = sizeof...(Fs);
};

template <class F, class... Fs>
constexpr auto record(std::string_view name, F first, Fs... rest) {
  using R = typename F::record_type;
  static_assert((std::is_same_v<R, typename Fs::record_type> && ...), "fields of one record");
  static_assert(1 + sizeof...(Fs) <= 64);
  return RecordDesc<R, F, Fs...>{name, {first, rest...}};
}
// A record without keys (the content of a tag without data).
template <class R>
constexpr auto empty_record(std::string_view name) {
  return RecordDesc<R>{name, {}};
}

template <class T>
concept Described = requires { describe(Of<T>{}); };

namespace detail {

template <class Desc, class Fn, std::size_t... I>
bool with_field([[maybe_unused]] const Desc& d, [[maybe_unused]] std::size_t index, [[maybe_unused]] Fn&& fn,
                std::index_sequence<I...>) {
  bool result = false;
  (void)((index == I ? (result = fn(std::get<I>(d.fields)), true) : false) || ...);
  return result;
}

template <class Desc, std::size_t... I>
int field_index([[maybe_unused]] const Desc& d, [[maybe_unused]] std::string_view key, std::index_sequence<I...>) {
  int found = -1;
  (void)((std::get<I>(d.fields).key == key ? (found = int(I), true) : false) || ...);
  return found;
}

template <class Desc, std::size_t... I>
bool check_missing([[maybe_unused]] const Desc& d, [[maybe_unused]] std::uint64_t seen, [[maybe_unused]] std::string& err,
                   std::index_sequence<I...>) {
  return ([&] {
    const auto& f = std::get<I>(d.fields);
    if ((seen >> I) & 1 || f.presence != Presence::Required) return true;
    err = missing_field(f.key);
    return false;
  }() && ...);
}

template <class R, class F>
bool read_field(const F& f, json&& v, R& out, std::string& err) {
  return F::codec::read(std::move(v), out.*(f.member), err);
}

}  // namespace detail

// Reads record R from an object (by key) or an array (by position). `name` is the type text
// without "struct ".
template <class R, class Desc>
bool read_record(const Desc& d, json&& v, R& out, std::string& err) {
  constexpr std::size_t n = Desc::size;
  constexpr auto seq = std::make_index_sequence<n>{};
  if (v.is_object()) {
    std::uint64_t seen = 0;
    for (auto& [key, value] : v.get_ref<json::object_t&>()) {
      int i = detail::field_index(d, key, seq);
      if (i < 0) continue;  // keys the record does not declare are skipped, whatever they hold
      bool ok = detail::with_field(
          d, std::size_t(i), [&](const auto& f) { return detail::read_field(f, std::move(value), out, err); }, seq);
      if (!ok) return false;
      seen |= std::uint64_t(1) << i;
    }
    // Missing keys are looked for in declaration order, after every value was read: a wrong
    // value is reported before a missing key.
    return detail::check_missing(d, seen, err, seq);
  }
  if (v.is_array()) {
    auto& items = v.get_ref<json::array_t&>();
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
          [[maybe_unused]] std::size_t i = 0;
          ((ok = ok && [&] {
             std::size_t at = i++;
             if (at < items.size()) return detail::read_field(f, std::move(items[at]), out, err);
             if (f.presence == Presence::Defaulted || f.presence == Presence::OptionalEmpty) return true;
             err = invalid_length_struct(at, d.name, n);
             return false;
           }()),
           ...);
        },
        d.fields);
    if (!ok) return false;
    if (items.size() > n) return err = invalid_length_long(items.size()), false;
    return true;
  }
  err = invalid_type(v, "struct " + std::string(d.name));
  return false;
}

template <class R, class Desc>
json write_record(const Desc& d, const R& r) {
  json out = json::object();
  auto& obj = out.get_ref<json::object_t&>();
  auto put = [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (is_optional_v<typename F::member_type>) {
      if (f.omit_none && !(r.*(f.member))) return;
    }
    obj.emplace(std::string(f.key), F::codec::write(r.*(f.member)));
  };
  std::apply([&](const auto&... f) { (put(f), ...); }, d.fields);
  return out;
}

template <Described R>
struct Codec<R> {
  static bool read(json&& v, R& out, std::string& err) { return read_record(describe(Of<R>{}), std::move(v), out, err); }
  static json write(const R& v) { return write_record(describe(Of<R>{}), v); }
};

// ---------------------------------------------------------------- tagged variants

// One case of a tagged variant: its tag text and the record that holds its other keys (an
// empty_record for a case without data).
template <class Alt>
struct Case {
  using type = Alt;
  std::string_view tag;
};
template <class Alt>
constexpr Case<Alt> tag_case(std::string_view tag) {
  return {tag};
}

template <class... Alts>
struct TaggedDesc {
  std::string_view name;     // "Target": messages say "internally tagged enum Target"
  std::string_view tag_key;  // "kind"
  std::tuple<Case<Alts>...> cases;
};

// A std::variant whose alternatives are described records, told apart by the text under
// `tag_key`: {"kind": "ids", "ids": [1]} or ["ids", [1]].
template <class... Alts>
constexpr TaggedDesc<Alts...> tagged(std::string_view name, std::string_view tag_key, Case<Alts>... cases) {
  return {name, tag_key, {cases...}};
}

template <class T>
concept TaggedDescribed = requires { describe_tagged(Of<T>{}); };

namespace detail {

template <class V, class Desc, std::size_t... I>
bool read_case(const Desc& d, std::size_t index, json&& content, bool from_array, V& out, std::string& err,
               std::index_sequence<I...>) {
  bool ok = false;
  ((index == I ? (ok = [&] {
     using Alt = typename std::tuple_element_t<I, decltype(d.cases)>::type;
     constexpr auto rd = describe(Of<Alt>{});
     Alt alt{};
     // By position the case's fields are read first; elements beyond them are judged after.
     std::size_t given = 0;
     if (from_array) {
       auto& items = content.template get_ref<json::array_t&>();
       given = items.size();
       if (given > rd.size) items.resize(rd.size);
     }
     if (!read_record(rd, std::move(content), alt, err)) {
       // a case whose fields are all optional may be written by its tag alone: ["view"]
       std::string none;
       alt = Alt{};
       if (!from_array || given != 0 || !read_record(rd, json::object(), alt, none)) return false;
       err.clear();
     }
     if (given > rd.size) return err = invalid_length_in_sequence(given, rd.size), false;
     out.template emplace<I>(std::move(alt));
     return true;
   }(), true) : false) || ...);
  return ok;
}

}  // namespace detail

template <TaggedDescribed V>
struct Codec<V> {
  static bool read(json&& v, V& out, std::string& err) {
    constexpr auto d = describe_tagged(Of<V>{});
    constexpr std::size_t n = std::tuple_size_v<decltype(d.cases)>;
    const std::vector<std::string_view> names = std::apply([](const auto&... c) { return std::vector<std::string_view>{c.tag...}; }, d.cases);
    json tag;
    json content;
    bool from_array = false;
    if (v.is_object()) {
      auto& obj = v.get_ref<json::object_t&>();
      auto it = obj.find(d.tag_key);
      if (it == obj.end()) return err = missing_field(d.tag_key), false;
      tag = std::move(it->second);
      obj.erase(it);
      content = std::move(v);
    } else if (v.is_array()) {
      auto& items = v.get_ref<json::array_t&>();
      if (items.empty()) return err = missing_field(d.tag_key), false;
      tag = std::move(items.front());
      content = json::array();
      auto& rest = content.get_ref<json::array_t&>();
      rest.reserve(items.size() - 1);
      for (std::size_t i = 1; i < items.size(); ++i) rest.push_back(std::move(items[i]));
      from_array = true;
    } else {
      return err = invalid_type(v, "internally tagged enum " + std::string(d.name)), false;
    }
    if (!tag.is_string()) return err = invalid_type(tag, "variant identifier"), false;
    const auto& text = tag.get_ref<const json::string_t&>();
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (names[i] == text) index = i;
    }
    if (index == n) return err = unknown_variant(text, names), false;
    return detail::read_case(d, index, std::move(content), from_array, out, err, std::make_index_sequence<n>{});
  }
  static json write(const V& v) {
    constexpr auto d = describe_tagged(Of<V>{});
    return std::visit(
        [&](const auto& alt) {
          using Alt = std::remove_cvref_t<decltype(alt)>;
          json out = write_record(describe(Of<Alt>{}), alt);
          std::string_view tag;
          std::apply([&](const auto&... c) { ((std::is_same_v<typename std::remove_cvref_t<decltype(c)>::type, Alt> ? (tag = c.tag, 0) : 0), ...); },
                     d.cases);
          out[std::string(d.tag_key)] = std::string(tag);
          return out;
        },
        v);
  }
};

// ---------------------------------------------------------------- text enums

// An enum read from one of its texts: constexpr auto describe_enum(args::Of<Kind>) {
//   return args::text_enum<Kind>({"unsub", "bounce"}); } — texts in the order of the enum values.
template <class E, std::size_t N>
struct EnumDesc {
  std::array<std::string_view, N> names;
};
template <class E, std::size_t N>
constexpr EnumDesc<E, N> text_enum(const std::string_view (&names)[N]) {
  EnumDesc<E, N> d{};
  for (std::size_t i = 0; i < N; ++i) d.names[i] = names[i];
  return d;
}

template <class T>
concept EnumDescribed = std::is_enum_v<T> && requires { describe_enum(Of<T>{}); };

template <EnumDescribed E>
struct Codec<E> {
  static bool read(json&& v, E& out, std::string& err) {
    constexpr auto d = describe_enum(Of<E>{});
    std::string text;
    if (v.is_string()) {
      text = std::move(v.get_ref<json::string_t&>());
    } else if (v.is_object()) {
      // The other written form of a case without data: {"unsub": null}.
      if (v.size() != 1) return err = invalid_value(v, "map with a single key"), false;
      auto it = v.begin();
      if (!it->is_null()) return err = invalid_type(*it, "unit"), false;
      text = it.key();
    } else {
      return err = invalid_type(v, "string or map"), false;
    }
    for (std::size_t i = 0; i < d.names.size(); ++i) {
      if (d.names[i] == text) return out = static_cast<E>(i), true;
    }
    err = unknown_variant(text, std::vector<std::string_view>(d.names.begin(), d.names.end()));
    return false;
  }
  static json write(const E& v) { return json(std::string(describe_enum(Of<E>{}).names[std::size_t(v)])); }
};

}  // namespace args

// ---------------------------------------------------------------- entry points

// Reads any supported value (a record, a list of records ...) or gives the reader's text.
template <class T>
std::expected<T, std::string> read_value(nlohmann::json&& v) {
  T out{};
  std::string err;
  if (!args::Codec<T>::read(std::move(v), out, err)) return std::unexpected(std::move(err));
  return out;
}

template <class T>
nlohmann::json write_value(const T& v) {
  return args::Codec<T>::write(v);
}

}  // namespace ruvarivedo

// Described records, tagged variants and text enums convert with nlohmann::json(record), which is
// how replies are written (`to_json_value`).
namespace nlohmann {
template <class T>
  requires(ruvarivedo::args::Described<T> || ruvarivedo::args::TaggedDescribed<T> ||
           ruvarivedo::args::EnumDescribed<T>)
struct adl_serializer<T, void> {
  static void to_json(json& j, const T& v) { j = ruvarivedo::args::Codec<T>::write(v); }
};
}  // namespace nlohmann
