/*
 * Tags the links of an outgoing message with analytics parameters, adds the footer block, and
 * reads, checks and applies the expiry settings. apply_message_options drives the HTML side:
 * utm_parameters yields the pairs, add_utm_to_links writes them into the links, then
 * insert_before_body_end places the footer. The link pass walks the text once from left to right
 * and keeps its forward searches in small caches local to the call. Expiry is separate:
 * check_message_options judges options against the present, while message_expiry computes an
 * instant for a given departure.
 */
#include "base/percent_codec.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/message_options.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/record_codec.hpp"
#include "base/text_replace.hpp"
#include "campaign/message/text_patterns.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "base/rfc3339.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::message {
namespace {

using namespace std::chrono;

constexpr std::string_view footer_html =
    "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
    "style=\"width:100%;margin:0;padding:0;border-collapse:collapse;\">\n"
    "  <tr>\n"
    "    <td height=\"20\" style=\"height:20px;line-height:20px;font-size:0;\">&nbsp;</td>\n"
    "  </tr>\n"
    "  <tr>\n"
    "    <td align=\"center\" style=\"padding:18px 16px;background-color:#f4f4f5;border-top:1px solid #d4d4d8;"
    "font-family:Arial,Helvetica,sans-serif;font-size:13px;line-height:1.6;letter-spacing:0.2px;color:#52525b;"
    "mso-line-height-rule:exactly;\">\n"
    "      &#9993;&#65039;&nbsp; Envoy&eacute; avec\n"
    "      <a href=\"https://www.ruvarivedo.com/?utm_source=ruvarivedo&amp;utm_medium=email&amp;utm_campaign=footer\" "
    "target=\"_blank\" data-notrack=\"1\" style=\"color:#27272a;font-weight:600;text-decoration:underline;\">"
    "Ruvarivedo</a>\n"
    "      &nbsp;&mdash;&nbsp;l'emailing simple et efficace\n"
    "    </td>\n"
    "  </tr>\n"
    "</table>";

// Turns the attribute's written form into the plain address, so that the pattern tests and the
// search for "?" and "#" work on real characters. Text without "&" holds no entity and is returned
// at once.
std::string decode_address(std::string_view written) {
  std::string url(written);
  if (url.find('&') == std::string::npos) return url;
  base::replace_all(url, "&amp;", "&");
  base::replace_all(url, "&quot;", "\"");
  base::replace_all(url, "&#39;", "'");
  base::replace_all(url, "&#039;", "'");
  base::replace_all(url, "&lt;", "<");
  base::replace_all(url, "&gt;", ">");
  return url;
}

// Both kinds of quote are escaped, so the result fits an attribute opened with either one. Working
// character by character means that the "&" of an entity just written is not escaped again.
std::string escape_address(std::string_view url) {
  std::string out;
  out.reserve(url.size() + 16);
  for (char c : url) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#039;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The address with the query added, or none when the link keeps its address.
std::optional<std::string> tagged_address(std::string_view written, std::string_view query) {
  std::string url = decode_address(written);
  if (!patterns::found_in(patterns::absolute_url(), url) || patterns::found_in(patterns::special_link(), url) ||
      patterns::found_in(patterns::utm_parameter(), url))
    return std::nullopt;
  // The query must go before the fragment, so the address is split at the first "#". With no "#",
  // the base is the whole address and the fragment is empty.
  std::string_view trimmed = base::trim_unicode_space(url);
  auto hash = trimmed.find('#');
  std::string_view base = trimmed.substr(0, hash);
  std::string_view fragment = hash == std::string_view::npos ? std::string_view() : trimmed.substr(hash);
  // Picks the joint: "p" gets "?", "p?x=1" gets "&", and "p?" or "p?x=1&" gets nothing. So
  // "p?x=1#top" ends as "p?x=1&amp;", the escaped query, then "#top".
  std::string_view sep = base.find('?') == std::string_view::npos         ? "?"
                         : (base.ends_with('?') || base.ends_with('&')) ? ""
                                                                        : "&";
  return escape_address(std::string(base).append(sep).append(query).append(fragment));
}

// Positions found by forward searches whose answers stay right for any later start up to the
// answer itself: the searches over text without closing ">" or quotes are then made once, not
// once per tag that opens in it.
struct ForwardCache {
  struct Hit {
    std::size_t begin = 0, quote = 0;  // where the attribute starts, where its opening quote stands
  };
  std::size_t from = std::string_view::npos;
  std::optional<Hit> hit;
  template <class Search>
  const std::optional<Hit>& at(std::size_t p, Search&& search) {
    // A search made from 10 that hit at 50 answers for starts 10 to 50, and a start at 51 searches
    // again. A miss from 10 answers for each later start. The search must therefore return the
    // first hit at or after its start, and the text must stay the same.
    bool valid = from != std::string_view::npos && from <= p && (!hit || hit->begin >= p);
    if (!valid) {
      from = p;
      hit = search(p);
    }
    return hit;
  }
};

// The same reuse for one character. A miss is stored as npos, the largest value, so it passes the
// "cache >= from" test and is not searched again. Both cache variables must serve a single text
// and a single character.
std::size_t next_char(std::string_view text, std::size_t from, char c, std::size_t& cache_from, std::size_t& cache) {
  if (cache_from != std::string_view::npos && cache_from <= from && cache >= from) return cache;
  cache_from = from;
  cache = text.find(c, from);
  return cache;
}

}  // namespace

Result<MessageOptions> read_message_options(store::sqlite::Connection& conn) {
  auto stored = TRY(store::get_setting(conn, options_setting_key));
  if (!stored) return MessageOptions{};
  auto read = read_value<MessageOptions>(std::move(*stored));
  // Options that do not read count as defaults, so only a failure to read the setting itself
  // reaches the caller as an error.
  return read ? *read : MessageOptions{};
}

std::string apply_message_options(const MessageOptions& options, std::string html, std::string_view default_campaign,
                                  bool force_footer) {
  // html is the function's own copy. Without pairs the links stay as they are; force_footer adds
  // the footer even when the option is off.
  if (auto pairs = utm_parameters(options, default_campaign)) html = add_utm_to_links(html, *pairs);
  if (force_footer || options.showRovureLogo) html = insert_before_body_end(html);
  return html;
}

std::optional<Instant> message_expiry(const MessageOptions& options, Instant departure) {
  // A fixed date that does not parse falls through to the day count. A date that parses is
  // returned even if it lies before the departure.
  if (options.expiresAt)
    if (auto at = parse_rfc3339(*options.expiresAt)) return *at;
  // A day count outside the accepted range can only come from a file edited by hand: no expiry.
  if (options.expiresAfterDays && *options.expiresAfterDays >= 1 && *options.expiresAfterDays <= 365)
    return departure + seconds(*options.expiresAfterDays * 86400);
  return std::nullopt;
}

std::optional<UtmPairs> utm_parameters(const MessageOptions& options, std::string_view default_campaign) {
  if (!options.utm.enabled) return std::nullopt;
  // A value made only of white space trims to empty and takes the fallback, which is used
  // untrimmed.
  auto value = [](const std::optional<std::string>& v, std::string_view fallback) {
    std::string_view t = v ? base::trim_unicode_space(*v) : std::string_view();
    return std::string(t.empty() ? fallback : t);
  };
  return UtmPairs{{"utm_source", value(options.utm.source, "Ruvarivedo")},
                  {"utm_medium", value(options.utm.medium, "e-mail")},
                  {"utm_campaign", value(options.utm.campaign, default_campaign)}};
}

std::vector<std::string> utm_query_parts(const UtmPairs& pairs) {
  std::vector<std::string> out;
  // Only the value is encoded; the name goes in as given.
  for (const auto& [name, value] : pairs) out.push_back(name + "=" + percent_encode_component(value));
  return out;
}

std::string percent_encode_component(std::string_view text) { return percent_encode(text); }

// Every match of the link pattern, left to right without overlap. The pattern matches at a tag
// opening exactly when the first href attribute after it comes before the tag's first ">" and
// some quote follows that attribute's opening quote: both are looked up with forward searches
// whose answers are reused, and only then is the pattern run, on that tag alone, to read its groups.
std::string add_utm_to_links(std::string_view html, const UtmPairs& pairs) {
  if (html.empty() || pairs.empty()) return std::string(html);
  std::string query;
  // Joined with a bare "&", because tagged_address escapes the whole address afterwards.
  for (const auto& part : utm_query_parts(pairs)) query += (query.empty() ? "" : "&") + part;

  const auto dq = html.rfind('"'), sq = html.rfind('\'');
  // npos is the largest value, so a plain max would choose the quote that is absent. With neither
  // quote present the result is npos and the loop below does not run.
  const std::size_t last_quote = dq == std::string_view::npos ? sq : sq == std::string_view::npos ? dq : std::max(dq, sq);
  ForwardCache attributes;
  std::size_t gt_from = std::string_view::npos, gt = 0;
  base::Matcher tag(patterns::link_tag_start()), href(patterns::href_attribute()), link(patterns::link_href());
  auto find_href = [&](std::size_t p) -> std::optional<ForwardCache::Hit> {
    if (!href.find(html, p)) return std::nullopt;
    return ForwardCache::Hit{href.begin(0), href.begin(1)};
  };

  std::string out;
  std::size_t copied = 0, pos = 0;
  while (last_quote != std::string_view::npos && tag.find(html, pos)) {
    const std::size_t s = tag.begin(), t = tag.end();
    // Without a later ">" this is npos, so an unclosed tag can still match.
    const std::size_t tag_end = next_char(html, t, '>', gt_from, gt);
    const auto& attr = attributes.at(t, find_href);
    bool matched = false;
    // A quote after the opening one is guaranteed here, so the search for the closing quote below
    // cannot fail.
    if (attr && attr->begin < tag_end && attr->quote < last_quote) {
      // The match ends at the first quote after the opening one: the pattern is run on the text
      // up to there, so that no part of the matcher ever reads past this one tag.
      std::size_t close = html.find_first_of("\"'", attr->quote + 1);
      // The text is cut only at its end, so match positions remain valid in html.
      matched = link.find(html.substr(0, close + 1), s) && link.begin() == s;
    }
    if (!matched) {
      pos = s + 1;
      continue;
    }
    out.append(html.substr(copied, s - copied));
    std::string_view open = link.group(2), address = link.group(3), close = link.group(4);
    // The match stops at the first quote of either kind. If it differs from the opening one, the
    // address was cut short, as in "it's" between double quotes, and the link is copied unchanged.
    std::optional<std::string> tagged = open == close ? tagged_address(address, query) : std::nullopt;
    if (tagged)
      out.append(link.group(1)).append(open).append(*tagged).append(close);
    else
      out.append(link.group(0));
    copied = pos = link.end();
  }
  // A match ends past 0, so 0 here means that no link matched.
  if (copied == 0) return std::string(html);
  out.append(html.substr(copied));
  return out;
}

std::string_view footer_block() { return footer_html; }

std::string insert_before_body_end(std::string_view html) {
  constexpr std::string_view close = "</body>";
  std::size_t at = std::string_view::npos;
  // Scans backwards to find the last closing tag, ignoring ASCII case. With 8 bytes, i starts at 2
  // and the first position tested is 1; text shorter than the tag skips the loop.
  for (std::size_t i = html.size() >= close.size() ? html.size() - close.size() + 1 : 0; i-- > 0;) {
    bool same = true;
    for (std::size_t k = 0; k < close.size() && same; ++k) {
      char c = html[i + k];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      same = c == close[k];
    }
    if (same) {
      at = i;
      break;
    }
  }
  std::string out;
  out.reserve(html.size() + footer_html.size());
  // Without a closing body tag, as in a fragment, the footer goes at the very end.
  if (at == std::string_view::npos) return out.append(html).append(footer_html);
  return out.append(html.substr(0, at)).append(footer_html).append(html.substr(at));
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  auto read = base::parse_date_time(s);
  if (!read) return std::nullopt;
  return read->utc;
}

std::string format_utc(Instant t) { return base::utc_text(t); }

Result<void> check_message_options(const MessageOptions& options, Instant now) {
  // Tested first, so the later checks deal with one kind of expiry at most. Having neither is
  // accepted.
  if (options.expiresAt && options.expiresAfterDays)
    return std::unexpected(cmd_error("Choisissez une date d'expiration fixe ou un nombre de jours, pas les deux."));
  if (options.expiresAfterDays && (*options.expiresAfterDays < 1 || *options.expiresAfterDays > 365))
    return std::unexpected(cmd_error("L'expiration se règle entre 1 et 365 jours après l'envoi."));
  if (options.expiresAt) {
    auto at = parse_rfc3339(*options.expiresAt);
    if (!at) return std::unexpected(cmd_error("Date d'expiration illisible."));
    // A date equal to now is refused too.
    if (*at <= now) return std::unexpected(cmd_error("La date d'expiration doit être dans le futur."));
  }
  return {};
}

}  // namespace ruvarivedo::message
