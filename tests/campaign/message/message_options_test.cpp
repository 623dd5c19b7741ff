// Message options on the way out: tracking parameters on the links that take them, the footer
// before the last closing body tag, the expiry instant, and the checks before storing.
#include <gtest/gtest.h>

#include "campaign/message/html_text.hpp"
#include "campaign/message/message_options.hpp"

namespace ruvarivedo::message {
namespace {

using namespace std::chrono;

// Follows a message's options from their stored form to the HTML that is sent. The options first
// become UTM pairs, which are then written into the links; the footer is inserted afterwards and
// the expiry is worked out from the departure. The link cases compare whole strings, so a change
// to any other byte of the HTML fails. The last test covers turning HTML into plain text, which
// stands apart from the options.
MessageOptions utm_on(std::optional<std::string> source = std::nullopt, std::optional<std::string> medium = std::nullopt,
                      std::optional<std::string> campaign = std::nullopt) {
  MessageOptions o;
  o.utm = {true, std::move(source), std::move(medium), std::move(campaign)};
  return o;
}

// The separators are written &amp; because the parameters land inside an HTML attribute.
const std::string Q = "utm_source=Ruvarivedo&amp;utm_medium=e-mail&amp;utm_campaign=Promo";

TEST(UtmLinks, OnlyAbsoluteLinksWithoutTheirOwnParametersAreTagged) {
  auto pairs = *utm_parameters(utm_on(), "Promo");
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {R"(<a href="https://x.fr/p">)", R"(<a href="https://x.fr/p?)" + Q + R"(">)"},
           {R"(<A HREF='HTTPS://x.fr/'>)", R"(<A HREF='HTTPS://x.fr/?)" + Q + "'>"},
           {R"(<a href="https://x.fr/?a=1&amp;b=2#top">)", R"(<a href="https://x.fr/?a=1&amp;b=2&amp;)" + Q + R"(#top">)"},
           {R"(<a href="https://x.fr/?">)", R"(<a href="https://x.fr/?)" + Q + R"(">)"},
           {R"(<a href="www.x.fr">)", R"(<a href="www.x.fr?)" + Q + R"(">)"},
           {"<a class=\"b\"\n href = \"https://x.fr\">", "<a class=\"b\"\n href = \"https://x.fr?" + Q + "\">"},
           {R"(<v:roundrect href="https://x.fr/b">)", R"(<v:roundrect href="https://x.fr/b?)" + Q + R"(">)"},
           {R"(<area shape="rect" href="https://x.fr/">)", R"(<area shape="rect" href="https://x.fr/?)" + Q + R"(">)"},
           // Left alone.
           {R"(<a href="https://x.fr/?UTM_Medium=mail">)", R"(<a href="https://x.fr/?UTM_Medium=mail">)"},
           {R"(<a href="https://x.fr/'>)", R"(<a href="https://x.fr/'>)"},
           {R"(<a href="mailto:a@x.fr">)", R"(<a href="mailto:a@x.fr">)"},
           {R"(<a href="#haut">)", R"(<a href="#haut">)"},
           {R"(<a href="{{Site}}">)", R"(<a href="{{Site}}">)"},
           {R"(<a href="/page">)", R"(<a href="/page">)"},
           {R"(<a href="https://x.fr/#UNSUB#">)", R"(<a href="https://x.fr/#UNSUB#">)"},
           {R"(<a href="https://x.fr/?u={{ unsub_link }}">)", R"(<a href="https://x.fr/?u={{ unsub_link }}">)"},
           {R"(<a class="x"href="https://x.fr">)", R"(<a class="x"href="https://x.fr">)"},
           {R"(<abbr href="https://x.fr">)", R"(<abbr href="https://x.fr">)"},
           {R"(<a title="x>y" href="https://x.fr">)", R"(<a title="x>y" href="https://x.fr">)"},
       }) {
    EXPECT_EQ(add_utm_to_links(c.in, pairs), c.out) << c.in;
  }
}

TEST(UtmLinks, ParametersAreTrimmedDefaultedAndPercentEncoded) {
  // A blank source falls back to the default like a missing one, and the campaign is trimmed
  // before encoding, so É becomes its UTF-8 bytes %C3%89.
  auto pairs = *utm_parameters(utm_on("  ", std::nullopt, "  Été 2024 "), "Défaut");
  EXPECT_EQ(add_utm_to_links(R"(<a href="https://x.fr/a">)", pairs),
            R"(<a href="https://x.fr/a?utm_source=Ruvarivedo&amp;utm_medium=e-mail&amp;utm_campaign=%C3%89t%C3%A9%202024">)");
  // The fallback campaign name is used as it stands: its outer spaces survive as %20, unlike those
  // of a name set in the options.
  EXPECT_EQ(utm_query_parts(*utm_parameters(utm_on(), " Défaut "))[2], "utm_campaign=%20D%C3%A9faut%20");
  EXPECT_EQ(percent_encode_component("a-b.c_d~e f/é"), "a-b.c_d~e%20f%2F%C3%A9");
  // With tracking off there are no pairs at all, rather than an empty list.
  EXPECT_FALSE(utm_parameters(MessageOptions{}, "x"));
}

TEST(Footer, GoesBeforeTheLastBodyEndAfterTheLinksWereTagged) {
  MessageOptions off;
  EXPECT_EQ(apply_message_options(off, "<p>x</p>", "c", false), "<p>x</p>");
  // Two closing tags in capitals show that the search ignores case and takes the last one. With no
  // closing tag, the footer goes at the end.
  std::string two = "<BODY>a</BODY>b</BODY>";
  EXPECT_EQ(insert_before_body_end(two), "<BODY>a</BODY>b" + std::string(footer_block()) + "</BODY>");
  EXPECT_EQ(insert_before_body_end("<p>x</p>"), "<p>x</p>" + std::string(footer_block()));
  auto o = utm_on();
  std::string html = R"(<body><a href="https://x.fr">x</a></body>)";
  std::string sent = apply_message_options(o, html, "Promo", true);
  // The footer block appears unchanged, so the message's parameters are not added to its own link.
  EXPECT_EQ(sent, R"(<body><a href="https://x.fr?)" + Q + R"(">x</a>)" + std::string(footer_block()) + "</body>");
  EXPECT_NE(footer_block().find("utm_campaign=footer\" target=\"_blank\" data-notrack=\"1\""), std::string_view::npos);
  EXPECT_EQ(footer_block().substr(0, 33), "<table role=\"presentation\" width=");
}

TEST(Expiry, FixedDateOrDaysAfterEachDeparture) {
  Instant departure = sys_days(year(2025) / 3 / 1) + hours(8);
  MessageOptions days;
  days.expiresAfterDays = 30;
  // Thirty days after 1 March is 31 March, with the hour of departure kept.
  EXPECT_EQ(format_utc(*message_expiry(days, departure)), "2025-03-31T08:00:00Z");
  MessageOptions fixed;
  fixed.expiresAt = "2025-06-01T00:00:00+02:00";
  // Midnight at +02:00 is 22:00 UTC on the day before.
  EXPECT_EQ(format_utc(*message_expiry(fixed, departure)), "2025-05-31T22:00:00Z");
  EXPECT_FALSE(message_expiry(MessageOptions{}, departure));
  // Refused in turn: no time, no offset, a day that does not exist, plain words, and hour 24.
  for (const char* bad : {"2025-06-01", "2025-06-01T00:00:00", "2025-02-30T00:00:00Z", "demain", "2025-06-01T24:00:00Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  // A space instead of T, fractions of a second and a lower-case z are all accepted.
  EXPECT_TRUE(parse_rfc3339("2025-06-01 00:00:00.123z"));
}

TEST(Expiry, ChecksBeforeStoringInTheirOrder) {
  Instant now = sys_days(year(2026) / 1 / 1);
  auto check = [&](std::optional<std::string> at, std::optional<std::int64_t> days) {
    MessageOptions o;
    o.expiresAt = std::move(at);
    o.expiresAfterDays = days;
    auto r = check_message_options(o, now);
    return r ? std::string() : r.error().message;
  };
  // Both values would pass alone, so this text comes from their being set together, which is
  // looked at first.
  EXPECT_EQ(check("2027-01-01T00:00:00Z", 3), "Choisissez une date d'expiration fixe ou un nombre de jours, pas les deux.");
  EXPECT_EQ(check(std::nullopt, 0), "L'expiration se règle entre 1 et 365 jours après l'envoi.");
  EXPECT_EQ(check(std::nullopt, 366), "L'expiration se règle entre 1 et 365 jours après l'envoi.");
  EXPECT_EQ(check(std::nullopt, 1), "");
  EXPECT_EQ(check(std::nullopt, 365), "");
  EXPECT_EQ(check("demain", std::nullopt), "Date d'expiration illisible.");
  // An expiry equal to now is already too late; one second later passes.
  EXPECT_EQ(check("2026-01-01T00:00:00Z", std::nullopt), "La date d'expiration doit être dans le futur.");
  EXPECT_EQ(check("2026-01-01T00:00:01Z", std::nullopt), "");
}

TEST(HtmlText, BlocksBecomeSpacesTagsGoEntitiesDecoded) {
  EXPECT_EQ(html_fragment_to_text("<p>a</p><p>b</p>"), "a b");
  // A closing block tag or a line break gives a space, but an opening <p> gives none, hence "zw".
  EXPECT_EQ(html_fragment_to_text("x<BR/>y</li >z<p>w"), "x y zw");
  // Entities are decoded once and after the tags are removed: &amp;lt; stops at &lt;, and
  // &lt;i&gt; survives as visible text. Runs of whitespace, the non-breaking space included,
  // shrink to one space.
  EXPECT_EQ(html_fragment_to_text("  <b>Gras</b>&nbsp;&amp;lt; &lt;i&gt; &quot;q&quot; &#39;s&#39; \n\t fin "),
            "Gras &lt; <i> \"q\" 's' fin");
  EXPECT_EQ(html_fragment_to_text("a<b"), "a<b");  // an unclosed tag is text
  EXPECT_EQ(html_fragment_to_text("a<br unclosed"), "a<br unclosed");
}

}  // namespace
}  // namespace ruvarivedo::message
