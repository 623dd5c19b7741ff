/*
 * Turns message HTML and the results of other checks into plain text, links, images and short
 * lines of wording. Separate scans of the HTML give collapsed plain text, the anchors, and the
 * images outside comments. The link and image lists then feed the later functions: a link whose
 * text names a domain has its target parsed into a host and compared with it, and image sources
 * are sorted by prefix. The host parser goes from scheme to authority to host, then to an IPv6,
 * opaque, IPv4 or ASCII domain form. Between calls it keeps one ICU handle, opened on first need.
 */
#include "campaign/message/check_text.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include "base/ascii_case.hpp"
#include "base/hex_digit.hpp"
#include "base/percent_codec.hpp"
#include "base/text_replace.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/html_text.hpp"
#include "campaign/message/text_patterns.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::message {
namespace {

namespace pat = patterns;

// The prefix must already be in lower case, because only `s` is lowered before the comparison.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && base::lower_ascii(s.substr(0, prefix.size())) == prefix;
}

std::string_view text_trimmed(std::string_view s) { return base::trim_unicode_space(s); }

// The end of the comment opened at `at` ("<!--" then the first "-->" after it), or npos.
std::size_t comment_end(std::string_view text, std::size_t at) {
  // The search starts past the four opening characters, so their own dashes cannot close the
  // comment: "<!-->x-->" ends at the second arrow. The position returned lies just after the
  // closing.
  auto close = text.find("-->", at + 4);
  return close == std::string_view::npos ? close : close + 3;
}

// Every match of the hidden-block pattern replaced by one space. At each opening only one of the
// two alternatives can start; when the closing an alternative needs is nowhere further on, no
// later opening of that alternative can match either.
std::string drop_hidden_blocks(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  base::Matcher start(pat::hidden_block_start()), close(pat::hidden_block_end());
  // Once set, a flag spares further searches to the end of the text for a closing that is not
  // there. With both set the loop ends and the remaining text is kept as it stands.
  bool comments_done = false, elements_done = false;
  std::size_t copied = 0, pos = 0;
  while (!(comments_done && elements_done) && start.find(html, pos)) {
    const std::size_t at = start.begin();
    // The character after "<" tells the alternatives apart: "!" opens a comment, anything else an
    // element.
    const bool comment = html[at + 1] == '!';
    std::size_t end = std::string_view::npos;
    if (comment && !comments_done) {
      end = comment_end(html, at);
      comments_done = end == std::string_view::npos;
    } else if (!comment && !elements_done) {
      if (close.find(html, start.end())) end = close.end();
      elements_done = end == std::string_view::npos;
    }
    // An opening without its closing stays in the text. The scan resumes one character further on,
    // so an opening of the other kind after it is still found.
    if (end == std::string_view::npos) {
      pos = at + 1;
      continue;
    }
    // The space keeps the words on either side apart: "a<!--x-->b" becomes "a b".
    out.append(html.substr(copied, at - copied)).append(" ");
    // Both positions jump past the dropped block, so an opening inside it is not looked at, and
    // the next copy starts right after it.
    copied = pos = end;
  }
  // `copied` leaves 0 only when something was dropped, since every end lies beyond its opening.
  if (copied == 0) return std::string(html);
  out.append(html.substr(copied));
  return out;
}

// Every comment removed ("<!--" to the first "-->" after it).
std::string drop_comments(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t copied = 0;
  for (std::size_t at = html.find("<!--"); at != std::string_view::npos; at = html.find("<!--", copied)) {
    auto end = comment_end(html, at);
    // An unclosed comment is kept with all that follows it, so img tags after that opening are
    // still listed.
    if (end == std::string_view::npos) break;
    // Unlike drop_hidden_blocks, nothing takes the comment's place: the result is searched for img
    // tags and not read as running text.
    out.append(html.substr(copied, at - copied));
    copied = end;
  }
  if (copied == 0) return std::string(html);
  out.append(html.substr(copied));
  return out;
}

// The value of an attribute pattern's first match in a tag's attribute text, text_trimmed; none when
// the attribute is absent.
std::optional<std::string> attribute_value(const base::Regex& pattern, std::string_view attrs) {
  base::Matcher m(pattern);
  if (!m.find(attrs)) return std::nullopt;
  // Each group follows the attribute's name, so one that took part never starts at 0.
  for (int g = 1; g <= 3; ++g)
    if (m.end(g) != 0) return std::string(text_trimmed(m.group(g)));
  // The attribute matched but none of its groups took part: it is present with an empty value,
  // which callers can tell from an absent one.
  return std::string();
}

// Tags go before entities are decoded, so text written as "&lt;b&gt;" survives as "<b>" instead of
// being removed as a tag. Collapsing comes last so that it also covers the spaces left by tags and
// by "&nbsp;".
std::string collapse_fragment(std::string_view inner) {
  return base::collapse_unicode_space(decode_entities(replace_html_tags(inner, " ")));
}

// ---- WHATWG host of an absolute URL

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// One part of an IPv4 address as the URL standard reads it: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is no number, which makes "1..2" an invalid address.
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // Only a bare "0x" arrives here empty, and it counts as zero. A single "0" took neither branch
  // above and is read as decimal.
  if (part.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : part) {
    const int d = hex_digit_value(c);
    // The digit lookup also knows hexadecimal letters, so the test against the base is what
    // refuses "1a" in decimal or "08" in octal.
    if (d < 0 || d >= base) return std::nullopt;
    v = v * std::uint64_t(base) + std::uint64_t(d);
    // The cap also prevents overflow: `v` stays within about 2^40 before the next multiplication
    // by at most 16, far inside 64 bits.
    if (v > 0xFFFFFFFFull * 256) return std::nullopt;  // far past any address: refused below anyway
  }
  return v;
}

// The host when its last label is numeric ("ends in a number"): the dotted IPv4 form, or an
// empty optional inside when it is not a valid address (a failure of the whole URL).
std::optional<std::optional<std::string>> ipv4_host(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    auto dot = host.find('.', from);
    parts.push_back(host.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  // One trailing dot is accepted, so "1.2.3.4." is still an address. Only one empty part is
  // removed: "1.." keeps an empty last part, fails both numeric tests and counts as a domain.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const auto last = parts.back();
  const bool digits = !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
  const bool hexa = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
                    last.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
  if (!digits && !hexa) return std::nullopt;  // not an IPv4 address: a domain
  // From here on the last label is numeric, so each failure returns the inner empty optional,
  // which refuses the whole URL instead of falling back to a domain.
  if (parts.size() > 4) return std::optional<std::string>();
  std::vector<std::uint64_t> n;
  for (auto p : parts) {
    auto v = ipv4_number(p);
    if (!v) return std::optional<std::string>();
    n.push_back(*v);
  }
  for (std::size_t i = 0; i + 1 < n.size(); ++i)
    if (n[i] > 255) return std::optional<std::string>();
  // The last part fills all the bytes the earlier parts leave over. With four parts the limit is
  // 2^8, with two it is 2^24, and with one it is 2^32.
  const std::uint64_t limit = 1ull << (8 * (5 - n.size()));
  if (n.back() >= limit) return std::optional<std::string>();
  std::uint64_t addr = n.back();
  for (std::size_t i = 0; i + 1 < n.size(); ++i) addr += n[i] << (8 * (3 - i));
  return std::optional<std::string>(
      fmt::format("{}.{}.{}.{}", (addr >> 24) & 255, (addr >> 16) & 255, (addr >> 8) & 255, addr & 255));
}

// "[...]" serialised as the URL standard does: lower-case hexadecimal pieces, the first longest
// run of two or more zero pieces written "::".
std::optional<std::string> ipv6_host(std::string_view inside) {
  std::array<unsigned char, 16> bytes{};
  // inet_pton needs a null-terminated string, hence the copy of the view. It also does the
  // validation: anything but 1 means the text is not an IPv6 address.
  if (inet_pton(AF_INET6, std::string(inside).c_str(), bytes.data()) != 1) return std::nullopt;
  std::array<unsigned, 8> piece{};
  // The bytes are in network order, so the first of each pair is the high half of the piece.
  for (int i = 0; i < 8; ++i) piece[i] = unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1];
  // Starting at length 1 leaves a single zero piece written out, and the strict comparison below
  // keeps the first of two equally long runs.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (piece[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && piece[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written one colon, so one more completes "::"; a run
      // at the very start needs both. Pieces 1,0,0,2,0,0,0,3 give best = 4 and best_len = 3, hence
      // "[1:0:0:2::3]".
      out += i == 0 ? "::" : ":";
      // The loop's own increment accounts for the last piece of the run.
      i += best_len - 1;
      continue;
    }
    out += fmt::format("{:x}", piece[i]);
    if (i < 7) out += ':';
  }
  return out + "]";
}

// The domain to ASCII by UTS #46 as browsers apply it (non-transitional, no hyphen or length
// rules, no STD3 rules), then the code points no host may hold.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Plain ASCII without a punycode label maps to its lower case: the common case, without ICU.
  const bool plain = std::all_of(domain.begin(), domain.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; }) &&
                     base::lower_ascii(domain).find("xn--") == std::string::npos;
  // Names holding "xn--" do not take this shortcut, because such labels have to be decoded and
  // validated by ICU.
  if (plain) {
    std::string out = base::lower_ascii(domain);
    // Escapes were decoded by the caller, so a "%" still present here is a literal one and the
    // host is refused.
    for (unsigned char c : out)
      if (std::string_view("#%/:<>?@[\\]^|").find(char(c)) != std::string_view::npos) return std::nullopt;
    if (out.empty()) return std::nullopt;
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Opened once and shared by later calls. If opening fails the pointer stays null, and every name
  // that needs ICU then gives none.
  static UIDNA* const idna = [] {
    UErrorCode st = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &st);
  }();
  if (!idna) return std::nullopt;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // The output can be longer than the input because of punycode. Should this size not be enough,
  // ICU reports an overflow, U_FAILURE is true and the host is refused rather than cut.
  std::string out(domain.size() * 4 + 64, '\0');
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), out.data(), int32_t(out.size()), &info,
                                     &status);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU reports these length, hyphen and empty-label conditions as errors although the mapping is
  // usable, so they are masked out; any other bit refuses the host.
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (info.errors & ~ignored) return std::nullopt;
  out.resize(std::size_t(n));
  if (out.empty()) return std::nullopt;
  // The forbidden characters are tested again on the mapped name, since mapping can produce ASCII
  // characters that the input did not contain.
  for (unsigned char c : out)
    if (c <= 0x20 || c == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(char(c)) != std::string_view::npos)
      return std::nullopt;
  return out;
}

// The serialised host of an absolute URL, or none (no scheme, no host, or a URL that does not parse).
std::optional<std::string> url_host(std::string_view input) {
  // Leading and trailing C0 controls and spaces go, and tabs and line breaks anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string url;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  std::size_t i = 0;
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
    ++i;
  if (i >= url.size() || url[i] != ':') return std::nullopt;
  const std::string scheme = base::lower_ascii(std::string_view(url).substr(0, i));
  std::string_view rest = std::string_view(url).substr(i + 1);
  const bool special = is_special_scheme(scheme);
  // In special schemes a backslash counts as a slash, both before the host and as its end. In
  // other schemes it stays part of the host and is refused there.
  auto slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  // A file URL takes exactly two slashes, so a third one leaves the host empty and the result is
  // none. The other special schemes accept any number of slashes, even zero, while the remaining
  // schemes need "//".
  if (scheme == "file") {
    if (rest.size() < 2 || !slash(rest[0]) || !slash(rest[1])) return std::nullopt;
    rest.remove_prefix(2);
  } else if (special) {
    while (!rest.empty() && slash(rest.front())) rest.remove_prefix(1);
  } else {
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
  }
  std::size_t end = 0;
  while (end < rest.size() && !slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view authority = rest.substr(0, end);
  // The last "@" ends the user part: "a@b@host" leaves "host". A file URL has neither user nor
  // port split off, so an "@" or ":" in its host is refused later.
  if (scheme != "file")
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (scheme != "file") {
    // The port follows the last ":" outside brackets; it must be digits.
    std::size_t colon = std::string_view::npos;
    // Colons within brackets belong to an IPv6 address. The scan stops at the first colon outside
    // them, so a second one falls into the port text and fails the digit test.
    bool inside = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
      if (authority[k] == '[') inside = true;
      else if (authority[k] == ']') inside = false;
      else if (authority[k] == ':' && !inside) {
        colon = k;
        break;
      }
    }
    if (colon != std::string_view::npos) {
      auto port = authority.substr(colon + 1);
      // An empty port passes this test, so "host:" gives "host".
      if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
      host = authority.substr(0, colon);
    }
  }
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    return ipv6_host(host.substr(1, host.size() - 2));
  }
  if (!special) {
    for (unsigned char c : host)
      if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' || c == '<' ||
          c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|')
        return std::nullopt;
    return std::string(host);  // an opaque host, kept as written
  }
  // Decoding comes before the mapping, and the IPv4 test after it, because both steps can turn
  // other spellings of digits into plain ones. Full-width digits, for example, are mapped to ASCII
  // and then read as an address.
  auto ascii = domain_to_ascii(percent_decode(host));
  if (!ascii) return std::nullopt;
  // A value here means the host ends in a number. The inner optional is returned as it is, so an
  // invalid address gives none and is not passed on as a domain.
  if (auto v4 = ipv4_host(*ascii)) return *v4;
  // For file URLs "localhost" stands for no host at all.
  if (scheme == "file" && *ascii == "localhost") return std::nullopt;
  return ascii;
}

std::string strip_www(std::string s) {
  if (s.starts_with("www.")) s.erase(0, 4);
  return s;
}

}  // namespace

std::string decode_entities(std::string_view text) {
  // Each replacement runs over the result of the previous ones, so the order shows: "&amp;lt;"
  // ends as "<", while "&amp;nbsp;" stops at "&nbsp;".
  std::string out(text);
  base::replace_all(out, "&nbsp;", " ");
  base::replace_all(out, "&amp;", "&");
  base::replace_all(out, "&lt;", "<");
  base::replace_all(out, "&gt;", ">");
  base::replace_all(out, "&quot;", "\"");
  base::replace_all(out, "&#39;", "'");
  return out;
}

// Hidden blocks must go first: once their tags were replaced by spaces, the style or script text
// between them could no longer be told from visible text.
std::string html_to_text(std::string_view html) {
  return base::collapse_unicode_space(decode_entities(replace_html_tags(drop_hidden_blocks(html), " ")));
}

std::vector<HtmlLink> extract_links(std::string_view html) {
  std::vector<HtmlLink> links;
  base::Matcher open(pat::anchor_start()), close(pat::anchor_end());
  std::size_t pos = 0;
  while (open.find(html, pos)) {
    // "<a" at a word's end, the rest of the opening tag up to the first ">", then the inner HTML
    // up to the first closing tag. Without a ">" or a closing tag further on, no later anchor
    // can be complete either.
    const std::size_t gt = html.find('>', open.end());
    if (gt == std::string_view::npos || !close.find(html, gt + 1)) break;
    const auto attrs = html.substr(open.end(), gt - open.end());
    // The inner HTML runs to the first closing tag, so another anchor opened before it becomes
    // part of this link's text and is not listed separately.
    const auto inner = html.substr(gt + 1, close.begin() - gt - 1);
    auto href = attribute_value(pat::href_attr_regex(), attrs);
    // An anchor without href is still listed with an empty one; link_mismatch_messages then passes
    // over it, as an empty href does not start with "http".
    links.push_back({href ? decode_entities(*href) : std::string(), collapse_fragment(inner)});
    pos = close.end();
  }
  return links;
}

std::vector<HtmlImage> extract_images(std::string_view html) {
  const std::string visible = drop_comments(html);
  // `text` points into `visible`, which therefore has to live until the scan ends. Sources are
  // copied into the result.
  const std::string_view text = visible;
  std::vector<HtmlImage> images;
  base::Matcher open(pat::img_tag_start());
  std::size_t pos = 0;
  while (open.find(text, pos)) {
    const std::size_t gt = text.find('>', open.end());
    if (gt == std::string_view::npos) break;
    const auto attrs = text.substr(open.end(), gt - open.end());
    HtmlImage img;
    // Decoding before trimming makes an alt of "&nbsp;" count as blank. Without an alt attribute,
    // has_alt keeps its default of false.
    if (auto alt = attribute_value(pat::alt_attr_regex(), attrs)) img.has_alt = !text_trimmed(decode_entities(*alt)).empty();
    if (auto src = attribute_value(pat::src_attr_regex(), attrs)) img.src = decode_entities(*src);
    images.push_back(std::move(img));
    pos = gt + 1;
  }
  return images;
}

std::optional<std::string> link_host(std::string_view url) {
  auto host = url_host(url);
  if (!host) return std::nullopt;
  return strip_www(base::lower_ascii(*host));
}

std::optional<std::string> link_text_mismatch(const HtmlLink& link) {
  base::Matcher m(pat::text_domain_regex());
  if (!m.find(link.text)) return std::nullopt;
  const std::string shown = strip_www(base::lower_ascii(m.group(1)));
  auto host = link_host(link.href);
  // The added dot limits the match to whole labels: text "shop.test" agrees with host
  // "eu.shop.test" but not with "myshop.test". The reverse, text "eu.shop.test" leading to
  // "shop.test", is reported. A target without a readable host gives no finding.
  if (!host || *host == shown || host->ends_with("." + shown)) return std::nullopt;
  return i18n::user_message("« {text} » mène à {target}", {{"text", link.text}, {"target", *host}});
}

std::vector<std::string> link_mismatch_messages(std::span<const HtmlLink> links) {
  std::vector<std::string> out;
  for (const auto& l : links)
    if (l.href.starts_with("http") && l.href.find("{{") == std::string::npos)
      if (auto finding = link_text_mismatch(l)) out.push_back(std::move(*finding));
  return out;
}

std::vector<std::string> phishing_lines(std::span<const std::string> messages) {
  std::vector<std::string> out;
  for (const auto& p : messages) out.push_back(i18n::user_message("Hameçonnage apparent : {p}", {{"p", p}}));
  return out;
}

// Anything without one of these prefixes counts, such as a relative path, a local file path or an
// empty source.
bool is_unhosted_image_src(std::string_view src) {
  const std::string s = base::lower_ascii(src);
  for (std::string_view hosted : {"https://", "http://", "cid:", "data:", "//"})
    if (s.starts_with(hosted)) return false;
  return true;
}

std::vector<std::string> unhosted_image_srcs(std::span<const HtmlImage> images) {
  std::vector<std::string> out;
  // Sources with a merge tag are left out, as their final address is not known here. An img
  // without src passes both tests and adds an empty string.
  for (const auto& i : images)
    if (i.src.find("{{") == std::string::npos && is_unhosted_image_src(i.src)) out.push_back(i.src);
  return out;
}

std::vector<std::string> insecure_image_srcs(std::span<const HtmlImage> images) {
  std::vector<std::string> out;
  for (const auto& i : images)
    if (starts_with_ci(i.src, "http://")) out.push_back(i.src);
  return out;
}

std::string image_label(std::string_view src) {
  // An embedded image carries its data in the source, so a fixed label is used instead of a piece
  // of that data.
  if (src.starts_with("data:")) return std::string(i18n::translate("image intégrée au message"));
  // The query and fragment go first, as they may contain slashes. With neither present both
  // searches give npos, and the whole source is kept.
  const auto cut = src.substr(0, std::min(src.find('?'), src.find('#')));
  std::string_view last;
  std::size_t from = 0;
  while (from <= cut.size()) {
    auto slash = cut.find('/', from);
    auto seg = cut.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    // Empty segments do not replace the last name found: "img/logo.png?v=2" gives "logo.png" and
    // "img/icons/" gives "icons".
    if (!seg.empty()) last = seg;
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  // A source made of slashes alone, or an empty one, has no segment and is returned without its
  // query or fragment.
  return std::string(last.empty() ? cut : last);
}

std::vector<std::string> images_without_alt(std::span<const HtmlImage> images) {
  std::vector<std::string> out;
  for (const auto& i : images)
    if (!i.has_alt) out.push_back(image_label(i.src));
  return out;
}

std::vector<std::string> placeholder_samples(std::string_view text, std::size_t max) {
  std::vector<std::string> out;
  base::Matcher m(pat::placeholder_regex());
  // The count is tested before the search, so a `max` of 0 returns at once and no search is made
  // beyond the last sample needed.
  for (std::size_t at = 0; out.size() < max && m.find(text, at); at = m.next_start())
    out.push_back(i18n::user_message("« {text} »", {{"text", std::string(m.group(0))}}));
  return out;
}

std::vector<std::string> missing_dns_records(const nlohmann::json& domain) {
  // A flag counts as set when it is true, the integer 1, or exactly "1", "OK" or "true". A missing
  // member, another type or a `domain` that is not an object counts as not set, so a null `domain`
  // lists all four labels.
  auto set = [&](const char* member) {
    if (!domain.is_object()) return false;
    auto it = domain.find(member);
    if (it == domain.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number_integer()) return it->get<std::int64_t>() == 1;
    if (it->is_string()) {
      const auto& s = it->get_ref<const std::string&>();
      return s == "1" || s == "OK" || s == "true";
    }
    return false;
  };
  std::vector<std::string> out;
  for (auto [member, label] : {std::pair{"SPF_valid", "SPF"}, {"DKIM_valid", "DKIM"}, {"DMARC_valid", "DMARC"},
                               {"TRCK_valid", "tracking"}})
    if (!set(member)) out.emplace_back(label);
  return out;
}

std::vector<std::string> personal_problem_lines(std::span<const store::PersonalIssue> problems,
                                                const std::optional<std::string>& closing) {
  std::vector<std::string> out;
  for (const auto& p : problems)
    out.push_back(p.file.empty()
                      ? i18n::user_message("{email} : {reason}", {{"email", p.email}, {"reason", p.reason}})
                      : i18n::user_message("{email} : {file}, {reason}",
                                           {{"email", p.email}, {"file", p.file}, {"reason", p.reason}}));
  if (closing) out.push_back(*closing);
  return out;
}

std::vector<std::string> antispam_rule_lines(std::span<const records::antispam::Rule> rules) {
  std::vector<std::string> out;
  for (const auto& r : rules)
    out.push_back(i18n::user_message("+{note} : {text}",
                                     {{"note", format_score(r.note)}, {"text", html_fragment_to_text(r.description)}}));
  return out;
}

std::vector<std::string> contribution_labels(std::span<const std::pair<double, std::string>> contributions) {
  std::vector<std::string> out;
  for (const auto& [weight, name] : contributions)
    out.push_back(name + " (+" + decimal_comma(fmt::format("{}", weight)) + ")");
  return out;
}

std::string format_score(double score) {
  std::string s = fmt::format("{:.1f}", score);
  // This looks for a point, so it has to come before decimal_comma, which may replace it.
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  // Small negative scores round to minus zero: -0.04 becomes "-0.0", then "-0", and is shown as
  // "0".
  if (s == "-0") s = "0";
  return decimal_comma(s);
}

// Every point is replaced, so the text passed in should be a bare number and not a sentence.
std::string decimal_comma(std::string_view text) {
  std::string out(text);
  if (i18n::ui_language() != i18n::Language::English)
    for (char& c : out)
      if (c == '.') c = ',';
  return out;
}

// Appends to `out` without clearing it, high half first: 0xAF adds "af".
void push_hex(std::span<const std::uint8_t> bytes, std::string& out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

void push_hex(std::string_view bytes, std::string& out) {
  // Viewing the characters as unsigned bytes keeps those above 0x7F from becoming negative before
  // the shift and the table lookup.
  push_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
}

}  // namespace ruvarivedo::message
