/*
 * Translates the program's French sentences and prepares them for display. The French sentence
 * itself is the key into an English table, parsed from embedded JSON when first needed; a missing
 * entry falls back to the French. user_message chains translation, hyphen protection and
 * placeholder filling, and the error constructors build on it. The current language is one atomic
 * value that the translation, number and plural helpers read when called.
 */
#include "i18n/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "base/unicode_text.hpp"

namespace ruvarivedo::embedded {
extern const std::string_view english_table_bytes;
}

namespace ruvarivedo::i18n {
namespace {

std::atomic<Language> g_language{Language::French};

// Looked up by view: no key is copied.
struct ViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using Table = std::unordered_map<std::string, std::string, ViewHash, std::equal_to<>>;

// Built on the first English lookup, once, and read-only afterwards.
const Table& english_table() {
  // The static's initialisation runs once even when several threads come first together; the
  // others wait for it.
  static const Table table = [] {
    Table t;
    try {
      auto doc = nlohmann::json::parse(embedded::english_table_bytes);
      if (!doc.is_object()) throw std::runtime_error("not an object");
      t.reserve(doc.size());
      for (auto& [k, v] : doc.items()) t[k] = v.get<std::string>();
    } catch (const std::exception&) {
      std::fputs("src/i18n/en.json illisible\n", stderr);
      std::abort();
    }
    return t;
  }();
  return table;
}

const std::string* lookup(std::string_view key) {
  const auto& t = english_table();
  auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

}  // namespace

Language ui_language() { return g_language.load(std::memory_order_relaxed); }
void set_ui_language(Language lang) { g_language.store(lang, std::memory_order_relaxed); }

bool is_english_lang(std::string_view tag) {
  std::string t(base::trim_unicode_space(tag));
  for (auto& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (t == "en") return true;
  // The separator is required, so en-GB and en_US match but a code such as enm does not.
  return t.size() > 2 && (t.starts_with("en-") || t.starts_with("en_"));
}

// The view returned points into the table, which lasts as long as the program, or is the argument
// itself, so the caller's text must outlive it.
std::string_view translate(std::string_view french) {
  if (ui_language() != Language::English) return french;
  if (auto* en = lookup(french)) return *en;
  return french;
}

std::string translate_owned(std::string_view french) { return std::string(translate(french)); }

std::string_view english_of(std::string_view french) {
  if (auto* en = lookup(french)) return *en;
  return french;
}

std::string translate_in_context(std::string_view context, std::string_view french) {
  if (ui_language() != Language::English) return std::string(french);
  // The key for context menu and text Ouvrir is menu::Ouvrir; without such an entry the plain
  // sentence is tried.
  std::string key(context);
  key += "::";
  key += french;
  if (auto* en = lookup(key)) return *en;
  return translate_owned(french);
}

std::string nobreak_email_hyphen(std::string_view text) {
  // Text without a space, such as an address or a key, is not a sentence and keeps its plain
  // hyphen.
  if (text.find(' ') == std::string_view::npos) return std::string(text);
  if (text.find("e-mail") == std::string_view::npos && text.find("E-mail") == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    if ((text[i] == 'e' || text[i] == 'E') && text.substr(i + 1, 5) == "-mail") {
      out += text[i];
      out += "\u2011mail";
      i += 6;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// One pass from left to right: inserted values are not scanned again, so braces inside them stay
// as they are.
std::string fill_placeholders(std::string_view tmpl, const Placeholders& args) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, open - i));
    size_t close = tmpl.find('}', open + 1);
    if (close != std::string_view::npos) {
      auto name = tmpl.substr(open + 1, close - open - 1);
      const std::string* value = nullptr;
      for (auto& [n, v] : args)
        if (n == name) {
          value = &v;
          break;
        }
      if (value) {
        out += *value;
        i = close + 1;
        continue;
      }
    }
    // No such name, or no closing brace: the { is copied and the search goes on just after it, so
    // {a{n}} still gets its {n} filled when n is given.
    out += '{';
    i = open + 1;
  }
  return out;
}

std::string format_thousands(std::int64_t n) {
  // Negating as unsigned also holds for the lowest int64 value, whose positive does not fit in
  // int64.
  std::uint64_t mag = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
  std::string digits = std::to_string(mag);
  const char* sep = ui_language() == Language::English ? "," : "\u202f";
  std::string out;
  if (n < 0) out += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes where a multiple of three digits remains: 1234567 has 6 left at i = 1 and 3
    // at i = 4, giving 1,234,567 in English.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

bool is_singular(std::int64_t n) {
  if (ui_language() == Language::English) return n == 1 || n == -1;
  return n >= -1 && n <= 1;
}

std::string_view language_code() { return ui_language() == Language::English ? "en" : "fr"; }

std::string user_message(std::string_view french, const Placeholders& args) {
  // Filling comes last so that inserted values, an address for instance, are neither translated
  // nor given other hyphens.
  return fill_placeholders(nobreak_email_hyphen(translate(french)), args);
}

}  // namespace ruvarivedo::i18n

namespace ruvarivedo {
CmdError cmd_error(std::string_view french, const i18n::Placeholders& args) {
  return CmdError{i18n::user_message(french, args)};
}
CmdError internal_error(std::string_view e) { return cmd_error("Erreur interne : {e}", {{"e", std::string(e)}}); }
}  // namespace ruvarivedo
