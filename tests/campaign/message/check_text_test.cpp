// The checklist's text toolkit: plain text, links and images read from message HTML as the fixed
// patterns read them, the misleading-link test, image sources, and the wording of findings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/unicode_text.hpp"
#include "campaign/message/check_text.hpp"
#include "campaign/message/text_patterns.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::message {
namespace {

using json = nlohmann::json;

// Checks the text functions behind the checklist in two ways. The first test runs the scanners on
// awkward HTML and compares them with the regular expressions they must agree with, using the two
// regex helpers below as the reference. The other tests are tables of inputs with their expected
// results: text, links, images, hosts, misleading links, fixed patterns, DNS records and the
// wording of detail lines. The interface language is shared by the process and French is expected
// by default, so an English object switches it for one scope and its destructor brings French
// back.
struct English {
  English() { i18n::set_ui_language(i18n::Language::English); }
  ~English() { i18n::set_ui_language(i18n::Language::French); }
};

// The patterns' own replace-all, match after match: what the scanners must give.
std::string regex_replace_all(const base::Regex& re, std::string_view text, std::string_view by) {
  std::string out;
  base::Matcher m(re);
  // copied marks the end of the input already written out, at the place where the next search
  // begins; the matcher gives them separately, as end and next_start.
  std::size_t copied = 0, at = 0;
  while (m.find(text, at)) {
    out.append(text.substr(copied, m.begin() - copied)).append(by);
    copied = m.end();
    at = m.next_start();
  }
  // Adds what follows the last match; without a match this is the whole text, unchanged.
  return out.append(text.substr(copied));
}

// Gives the two captured groups of each anchor match. The test below uses the second, the content
// between the tags, and the number of matches.
std::vector<std::pair<std::string, std::string>> regex_anchors(std::string_view html) {
  std::vector<std::pair<std::string, std::string>> out;
  base::Matcher m(patterns::anchor_regex());
  for (std::size_t at = 0; m.find(html, at); at = m.next_start())
    out.emplace_back(std::string(m.group(1)), std::string(m.group(2)));
  return out;
}

// Inputs where a scanner could part from its pattern: unclosed elements and comments, closings of
// another element, nested and overlapping pieces, names that only start like a tag's.
const std::vector<std::string> tricky = {
    "",
    "plain",
    "<style>a</script>b<p>c</p>",
    "<STYLE type=x>a</ style >b",
    "<styles>keep</styles>",
    "<head><title>T</title></head><body>x</body>",
    "<!-- <style> -->visible</style>",
    "<style><!-- </style> -->after",
    "<!-->not closed here-->tail",
    "<!-- open only <a href=x>y</a>",
    "<style> open only <!-- c --> z",
    "<script>s</script><!-- c -->t<style>u",
    "<a href=1>one</a><a href=2>two",
    "<a>no gt",
    "<a href='x'><b>in</b> <i>ner</i></A >",
    "<abbr>x</abbr><a\nhref=\"y\">z</a\n>",
    "<a href=1><a href=2>two</a>",
    "<img src=a.png><!-- <img src=b.png> --><img src='c.png' alt=\"\">",
    "<img src=x <img src=y>",
    "<IMG\tSRC=z.gif ALT=' &nbsp; '>",
    "<imgs src=q><img/src=r>",
    "a < b > c <d",
};

TEST(CheckText, ScannersAgreeWithTheirPatterns) {
  for (const auto& html : tricky) {
    // html_to_text's first two steps, then the rest as the toolkit does.
    std::string expected = regex_replace_all(patterns::hidden_block_regex(), html, " ");
    // Tags go before entities are decoded, so a <b> that was written with entities survives as
    // text. Whitespace is collapsed after decoding, because &nbsp; turns into a space that must
    // merge with its neighbours.
    expected = regex_replace_all(patterns::tag_regex(), expected, " ");
    expected = regex_replace_all(patterns::whitespace_regex(), decode_entities(expected), " ");
    EXPECT_EQ(html_to_text(html), std::string(base::trim_unicode_space(expected))) << html;

    auto anchors = regex_anchors(html);
    auto links = extract_links(html);
    // The loop below indexes anchors by the position in links, so a difference in number has to
    // end the test here.
    ASSERT_EQ(links.size(), anchors.size()) << html;
    for (std::size_t i = 0; i < links.size(); ++i) {
      std::string text = regex_replace_all(patterns::tag_regex(), anchors[i].second, " ");
      text = regex_replace_all(patterns::whitespace_regex(), decode_entities(text), " ");
      EXPECT_EQ(links[i].text, std::string(base::trim_unicode_space(text))) << html;
    }

    // For images, comments are taken out first, and replaced by nothing rather than a space. Of
    // the three img tags in the line with a.png, b.png and c.png, the one inside the comment goes
    // and two are counted. Links get no such step: anchors inside comments count.
    std::string visible = regex_replace_all(patterns::comment_regex(), html, "");
    std::size_t imgs = 0;
    base::Matcher m(patterns::img_tag_regex());
    for (std::size_t at = 0; m.find(visible, at); at = m.next_start()) ++imgs;
    // The pattern serves for the number of images here; their sources and alt texts are checked in
    // ImagesOfHtml.
    EXPECT_EQ(extract_images(html).size(), imgs) << html;
  }
}

TEST(CheckText, PlainTextOfHtml) {
  struct Case {
    const char* html;
    const char* text;
  };
  // In the third case &amp;lt; becomes &lt; and then <, while &eacute; is not among the decoded
  // entities and stays as written. The fourth shows that no-break, em and ideographic spaces are
  // collapsed and trimmed like plain ones.
  for (const auto& c : std::vector<Case>{
           {"<html><head><title>T</title><style>p{}</style></head><body><p>Bonjour&nbsp;<b>Marie</b></p>\n\t<p>x</p></body>",
            "Bonjour Marie x"},
           {"<p>a</p><!-- secret --><script>var s;</SCRIPT>b", "a b"},
           {"&amp;lt;b&amp;gt; &quot;q&quot; l&#39;x &eacute;", "<b> \"q\" l'x &eacute;"},
           {"\u00a0 un\u2003 deux \u3000", "un deux"},
       })
    EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
  // The order of the replacements is part of the behaviour: "&amp;" first, so "&amp;quot;" is '"'.
  EXPECT_EQ(decode_entities("&amp;quot;&amp;amp;"), "\"&amp;");
}

TEST(CheckText, LinksOfHtml) {
  struct Case {
    const char* html;
    std::vector<HtmlLink> links;
  };
  // An anchor without href is still a link, with an empty address, and one without a closing tag
  // is none. The pattern also takes the href at the end of data-href, and reads anchors inside
  // comments. Addresses are trimmed and decoded: &amp; in the first one becomes &.
  for (const auto& c : std::vector<Case>{
           {"<A HREF='https://x.test/?a=1&amp;b=2'>Voir&nbsp;<b>le</b> site</A>", {{"https://x.test/?a=1&b=2", "Voir le site"}}},
           {"<a name=top>Haut</a><a href=\" https://y.test \">\n  <span>Deux</span>\n  <em>mots</em> </a>",
            {{"", "Haut"}, {"https://y.test", "Deux mots"}}},
           {"<a data-href=\"https://d.test\">d</a>", {{"https://d.test", "d"}}},
           {"<a href=bare.html title=t>b</a>", {{"bare.html", "b"}}},
           {"<abbr title=x>abbr</abbr><a href=x>no closing", {}},
           {"<!-- <a href=c>in comment</a> -->", {{"c", "in comment"}}},
       }) {
    EXPECT_EQ(extract_links(c.html), c.links) << c.html;
  }
}

TEST(CheckText, ImagesOfHtml) {
  // The flag tells whether there is an alternative text. An empty alt, one of spaces and one of
  // &nbsp; all count as none. An img without src is still listed, with an empty source, and the
  // one in the comment is left out.
  auto images = extract_images(
      "<IMG SRC='https://i.test/a.png' ALT='Logo'><!-- <img src=hidden.png> -->"
      "<img src=\"b.png\" alt=\"\"><img alt='  ' src=c.png><img src=d.png alt='&nbsp;'><img>"
      "<img src=\"e.png?a=1&amp;b\" alt=x>");
  EXPECT_EQ(images, (std::vector<HtmlImage>{{"https://i.test/a.png", true},
                                             {"b.png", false},
                                             {"c.png", false},
                                             {"d.png", false},
                                             {"", false},
                                             {"e.png?a=1&b", true}}));

  struct Src {
    const char* src;
    bool unhosted;
    const char* label;
  };
  // A source is unhosted when a recipient could not fetch it: a relative path, a file: address or
  // nothing. Embedded images, by cid: or data:, are not. The label is the last piece of the path
  // without query, fragment or closing slash, so photos/ gives photos; when no piece is left, as
  // in ///, the source itself is the label.
  for (const auto& c : std::vector<Src>{
           {"HTTPS://cdn.test/img/logo.png?v=2#top", false, "logo.png"},
           {"http://cdn.test/photos/", false, "photos"},
           {"cid:part1@x", false, "cid:part1@x"},
           {"//cdn.test/x.gif", false, "x.gif"},
           {"data:image/png;base64,AAAA", false, "image intégrée au message"},
           {"images/pic.jpg", true, "pic.jpg"},
           {"file:///C:/Users/me/pic.jpg", true, "pic.jpg"},
           {"", true, ""},
           {"///", false, "///"},
       }) {
    EXPECT_EQ(is_unhosted_image_src(c.src), c.unhosted) << c.src;
    EXPECT_EQ(image_label(c.src), c.label) << c.src;
  }
  std::vector<HtmlImage> list = {{"a.png", false}, {"{{Photo}}", true}, {"HTTP://x.test/b.png", true}, {"https://x.test/c.png", false}};
  EXPECT_EQ(unhosted_image_srcs(list), (std::vector<std::string>{"a.png"}));
  EXPECT_EQ(insecure_image_srcs(list), (std::vector<std::string>{"HTTP://x.test/b.png"}));
  EXPECT_EQ(images_without_alt(list), (std::vector<std::string>{"a.png", "c.png"}));
  English en;
  EXPECT_EQ(image_label("data:image/gif;base64,R0"), "image embedded in the message");
}

TEST(CheckText, HostOfALink) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  for (const auto& c : std::vector<Case>{
           {"https://WWW.Example.COM/path?q#f", "example.com"},
           {"http://user:pw@shop.example.fr:8080/x", "shop.example.fr"},
           {"  https://www.www.example.org", "www.example.org"},
           {"https:example.net/a", "example.net"},
           {"https:\\\\back.example\\x", "back.example"},
           {"HTTPS://café.example/", "xn--caf-dma.example"},
           {"http://XN--CAF-DMA.example/", "xn--caf-dma.example"},
           {"http://under_score.example/", "under_score.example"},
           {"http://0x7f.1/", "127.0.0.1"},
           {"http://[0:0:0:0:0:0:0:1]:80/", "[::1]"},
           {"http://[2001:db8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},
           {"http://exa%6Dple.com/", "example.com"},
           {"http://256.1.1.1/", std::nullopt},
           {"http://host:port/", std::nullopt},
           {"http:///", std::nullopt},
           {"mailto:someone@example.com", std::nullopt},
           {"/relative/path", std::nullopt},
           {"page.html", std::nullopt},
           {"ftp://files.example/", "files.example"},
           {"custom://Opaque.Host/x", "opaque.host"},
           {"", std::nullopt},
       })
    EXPECT_EQ(link_host(c.url), c.host) << c.url;
}

TEST(CheckText, MisleadingLinks) {
  struct Case {
    HtmlLink link;
    std::optional<std::string> finding;
  };
  for (const auto& c : std::vector<Case>{
           {{"https://www.shop.test/x", "shop.test"}, std::nullopt},
           {{"https://shop.test/x", "WWW.Shop.Test"}, std::nullopt},
           {{"https://news.shop.test/", "https://shop.test/news"}, std::nullopt},
           {{"https://evil.test/", "www.bank.test"}, "« www.bank.test » mène à evil.test"},
           {{"https://WWW.Evil.test/", "http://bank.test/login"}, "« http://bank.test/login » mène à evil.test"},
           {{"https://evil.test/", "Voir le site bank.test"}, std::nullopt},
           {{"mailto:a@bank.test", "bank.test"}, std::nullopt},
           {{"https://notshop.test/", "shop.test"}, "« shop.test » mène à notshop.test"},
       })
    EXPECT_EQ(link_text_mismatch(c.link), c.finding) << c.link.href << " " << c.link.text;

  // The first three links would word the same finding, so they leave one line between them.
  std::vector<HtmlLink> links = {{"https://evil.test/", "bank.test"},
                                 {"HTTPS://evil.test/", "bank.test"},
                                 {"https://evil.test/{{id}}", "bank.test"},
                                 {"https://other.test/", "shop.test"}};
  auto found = link_mismatch_messages(links);
  EXPECT_EQ(found, (std::vector<std::string>{"« bank.test » mène à evil.test", "« shop.test » mène à other.test"}));
  EXPECT_EQ(phishing_lines(found)[0], "Hameçonnage apparent : « bank.test » mène à evil.test");
  English en;
  // The findings are worded when they are made, so they are computed again here: those in found
  // stay French.
  EXPECT_EQ(phishing_lines(link_mismatch_messages(links))[1], "Apparent phishing: “shop.test” leads to other.test");
}

TEST(CheckText, FixedPatterns) {
  struct Case {
    // Each case holds the function that returns the pattern, so patterns of different kinds fit in
    // one table.
    const base::Regex& (*pattern)();
    const char* text;
    bool matches;
  };
  for (const auto& c : std::vector<Case>{
           {patterns::placeholder_regex, "Merci de lire LOREM IPSUM", true},
           {patterns::placeholder_regex, "Texte À COMPLÉTER", true},
           {patterns::placeholder_regex, "Bonjour [Prénom],", true},
           {patterns::placeholder_regex, "Réf. XXXX", true},
           {patterns::placeholder_regex, "Réf. xxx", false},
           {patterns::placeholder_regex, "TODOLIST du jour", false},
           {patterns::placeholder_regex, "reste TODO ici", true},
           {patterns::reply_prefix_regex, " RE : offre", true},
           {patterns::reply_prefix_regex, "Rép: offre", true},
           {patterns::reply_prefix_regex, "Fw: x", true},
           {patterns::reply_prefix_regex, "fwd:x", true},
           {patterns::reply_prefix_regex, "TR: x", true},
           {patterns::reply_prefix_regex, "Reprise : les soldes", false},
           {patterns::reply_prefix_regex, "Offre Re: x", false},
           {patterns::prospect_regex, "nos Prospects", true},
           {patterns::prospect_regex, "la prospection", true},
           {patterns::prospect_regex, "prospectus", false},
           {patterns::unsub_tag_regex, "{{ UNSUB_LINK }}", true},
           {patterns::unsub_tag_regex, "{{unsub_link}}", true},
           {patterns::text_domain_regex, "www.example.com/page", true},
           {patterns::text_domain_regex, "Cliquez ici", false},
       })
    EXPECT_EQ(patterns::found_in(c.pattern(), c.text), c.matches) << c.text;

  // The samples follow the order of the text and keep its spelling, each between quotation marks.
  auto samples = placeholder_samples("lorem ipsum, [ville], xxxxx, Votre titre, TODO, your text here", 5);
  EXPECT_EQ(samples, (std::vector<std::string>{"« lorem ipsum »", "« [ville] »", "« xxxxx »", "« Votre titre »", "« TODO »"}));
  EXPECT_TRUE(placeholder_samples("Rien à signaler.", 5).empty());
}

TEST(CheckText, DomainRecordsMissing) {
  struct Case {
    json domain;
    std::vector<std::string> missing;
  };
  // A record counts as valid for true, the integer 1 and the strings 1, OK and true, spelled
  // exactly so. 1.0, 2, ok and TRUE do not count, and neither does a missing key. A value that is
  // not an object has every record missing, so an unknown domain is never shown as ready.
  for (const auto& c : std::vector<Case>{
           {{{"SPF_valid", true}, {"DKIM_valid", 1}, {"DMARC_valid", "OK"}, {"TRCK_valid", "true"}}, {}},
           {{{"SPF_valid", "1"}, {"DKIM_valid", true}, {"DMARC_valid", true}, {"TRCK_valid", false}}, {"tracking"}},
           {{{"SPF_valid", 1.0}, {"DKIM_valid", "ok"}, {"DMARC_valid", 2}, {"TRCK_valid", "TRUE"}},
            {"SPF", "DKIM", "DMARC", "tracking"}},
           {json::array(), {"SPF", "DKIM", "DMARC", "tracking"}},
           {json::object(), {"SPF", "DKIM", "DMARC", "tracking"}},
       })
    EXPECT_EQ(missing_dns_records(c.domain), c.missing) << c.domain.dump();
}

TEST(CheckText, DetailLines) {
  std::vector<store::PersonalIssue> problems = {{"a@x.test", "a.pdf", "fichier introuvable"}, {"b@x.test", "", "valeur vide"}};
  // The second issue has no file name, so its line leaves out the name and the comma after it. The
  // closing line is added as given, and without it there are just the two issues.
  EXPECT_EQ(personal_problem_lines(problems, "… et 2 autres."),
            (std::vector<std::string>{"a@x.test : a.pdf, fichier introuvable", "b@x.test : valeur vide", "… et 2 autres."}));
  EXPECT_EQ(personal_problem_lines(problems).size(), 2u);

  std::vector<records::antispam::Rule> rules = {{"FAKE_REPLY", 2.25, "<p>L'objet imite une <b>réponse</b>.</p>"},
                                                {"X", 0.04, "Rien"}};
  // The description's HTML is reduced to plain text and the rule's name is not shown. The score
  // 0.04 rounds to 0 but keeps its plus sign.
  EXPECT_EQ(antispam_rule_lines(rules), (std::vector<std::string>{"+2,2 : L'objet imite une réponse.", "+0 : Rien"}));

  std::vector<std::pair<double, std::string>> contributions = {{2, "Expéditeur"}, {1.5, "Lien"}};
  EXPECT_EQ(contribution_labels(contributions), (std::vector<std::string>{"Expéditeur (+2)", "Lien (+1,5)"}));

  struct Score {
    double value;
    const char* french;
    const char* english;
  };
  // One decimal is kept, and dropped when it is zero. 4.75 and 7.25 are exact halves in binary and
  // go to the even digit, giving 4.8 and 7.2. A small negative value gives 0, without a minus
  // sign.
  for (const auto& s : std::vector<Score>{{5.0, "5", "5"}, {4.75, "4,8", "4.8"}, {12.0, "12", "12"}, {0.04, "0", "0"},
                                          {-0.04, "0", "0"}, {7.25, "7,2", "7.2"}}) {
    EXPECT_EQ(format_score(s.value), s.french) << s.value;
    // Lives until the end of this turn of the loop, so the next French check finds French again.
    English en;
    EXPECT_EQ(format_score(s.value), s.english) << s.value;
  }
  {
    English en;
    EXPECT_EQ(antispam_rule_lines(rules)[0], "+2.2: L'objet imite une réponse.");
    EXPECT_EQ(contribution_labels(contributions)[1], "Lien (+1.5)");
  }

  std::string hex = "digest:";
  // The length is given because the third byte is a NUL. The digits are added after what the
  // string already holds, two for each byte, so 0x0f keeps its leading zero.
  push_hex(std::string_view("\x0f\xa0\x00\xff", 4), hex);
  EXPECT_EQ(hex, "digest:0fa000ff");
}

}  // namespace
}  // namespace ruvarivedo::message
