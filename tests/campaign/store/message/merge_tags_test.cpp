/*
 * Covers the parts of merge tags that need no document: finding tags in a text, splitting a url:
 * or base64: prefix from a name, encoding values and building the send date fields. Names are
 * reduced to keys such as prenom, so different spellings lead to the same value. The interface
 * language is shared by the whole process, so the test that switches it to English puts French
 * back.
 */
#include "campaign/store/message/merge_tags.hpp"

#include <gtest/gtest.h>

#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

// Keeps the order of the text and any repeats, so a case shows each tag found.
std::vector<std::string> names_of(std::string_view text) {
  std::vector<std::string> out;
  for (auto& t : find_merge_tags(text)) out.push_back(t.name);
  return out;
}

TEST(MergeTags, FindsNamesTrimmedAndEmpty) {
  EXPECT_EQ(names_of("Bonjour {{ Prénom }}, {{prenom}}{{PRENOM}}!"),
            (std::vector<std::string>{"Prénom", "prenom", "PRENOM"}));
  EXPECT_EQ(names_of("{{}} {{   }} {{ a b }}"), (std::vector<std::string>{"", "", "a b"}));
  // A lone brace inside the name or a missing closing brace makes no tag.
  EXPECT_EQ(names_of("{{a{b}} {{x}"), (std::vector<std::string>{}));
  EXPECT_EQ(names_of("{{{x}}}"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(names_of("\xff {{ Nom }} \xc3"), (std::vector<std::string>{"Nom"})) << "stray bytes around a tag";
  auto tags = find_merge_tags("ab{{ x }}c");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].begin, 2u);
  // The end is one past the last brace: the tag fills bytes 2 to 8.
  EXPECT_EQ(tags[0].end, 9u);
}

TEST(MergeTags, ValuePrefixes) {
  struct Case {
    std::string name;
    std::optional<ValuePrefix> kind;
    std::string rest;
  };
  // A prefix with only blanks after it is no prefix, and the name then stands as a plain one.
  for (const auto& c : std::vector<Case>{{"URL : Site", ValuePrefix::Url, "Site"},
                                         {"url:Site web ", ValuePrefix::Url, "Site web"},
                                         {"Base64:Nom", ValuePrefix::Base64, "Nom"},
                                         {"url:", std::nullopt, ""},
                                         {"url : ", std::nullopt, ""},
                                         {"urls:x", std::nullopt, ""},
                                         {"Site", std::nullopt, ""}}) {
    auto p = parse_value_prefix(c.name);
    ASSERT_EQ(p.has_value(), c.kind.has_value()) << c.name;
    if (p) {
      EXPECT_EQ(p->kind, *c.kind) << c.name;
      EXPECT_EQ(p->rest, c.rest) << c.name;
    }
  }
  EXPECT_EQ(key_without_prefix("URL : Site Web"), "site_web");
  EXPECT_EQ(key_without_prefix("url:"), "url");
}

TEST(MergeTags, Encodings) {
  EXPECT_EQ(url_encode("a b&c"), "a%20b%26c");
  EXPECT_EQ(url_encode("-._~AZaz09"), "-._~AZaz09");
  // Encoding goes byte by byte: é is C3 A9 in UTF-8 and gives two escapes.
  EXPECT_EQ(url_encode("é/"), "%C3%A9%2F");
  // The lengths run through each padding case, and the last input is not valid text, as any bytes
  // may be encoded.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}})
    EXPECT_EQ(base64_encode(in), out) << in;
}

TEST(MergeTags, UsedKeysAndSendDates) {
  auto keys = used_merge_keys("{{ Prénom }} {{url:Site}} {{}}");
  EXPECT_TRUE(keys.contains("prenom"));
  EXPECT_TRUE(keys.contains("site"));
  EXPECT_TRUE(keys.contains(""));
  EXPECT_EQ(keys.size(), 3u);

  EXPECT_EQ(send_date_field_names().front(), "Date d'envoi");
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(send_date_field_names().back(), "Send year");
  i18n::set_ui_language(i18n::Language::French);
  // The keys cover the names of both languages, whichever is set.
  EXPECT_EQ(send_date_keys().size(), 12u);
}

TEST(MergeTags, SendDateValuesUnderBothLanguagesNames) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March here and 7 is August below.
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  auto v = send_date_values(t);
  EXPECT_EQ(v.size(), 12u);
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"date_d_envoi", "05/03/2025"}, {"send_date_in_words", "5 mars 2025"}, {"heure_d_envoi", "09:07"},
           {"send_day", "5"}, {"mois_d_envoi", "3"}, {"send_year", "2025"}})
    EXPECT_EQ(v[name], value) << name;
  t.tm_mon = 7;
  EXPECT_EQ(send_date_values(t)["date_d_envoi_en_lettres"], "5 août 2025");
}

}  // namespace
}  // namespace ruvarivedo::store
