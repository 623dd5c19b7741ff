#pragma once
// The text toolkit of the pre-send checklist: the message judged without rendering it. Plain text
// of the HTML, its links and images, the link whose text names another site than its target, the
// kinds of image sources, and the wording of findings as detail lines. Nothing here touches the
// campaign file, the network or the system, and nothing fails: missing pieces give empty results.
//
// The HTML can weigh megabytes: every operation is one pass over it (the scanners below find each
// pattern's opening first and give up on a pattern once its closing can no longer occur, so text
// full of unclosed tags is not read once per opening).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ruvarivedo::records::antispam {
struct Rule;
}
namespace ruvarivedo::store {
struct PersonalIssue;
}

namespace ruvarivedo::message {

// One anchor element: its href (empty when it has none) and its visible text, plain and collapsed.
struct HtmlLink {
  std::string href;
  std::string text;
  bool operator==(const HtmlLink&) const = default;
};

// One img tag: its src (empty when absent) and whether it has an alt text that is not blank.
struct HtmlImage {
  std::string src;
  bool has_alt = false;
  bool operator==(const HtmlImage&) const = default;
};

// Style, script, head and title elements and comments dropped, tags made spaces, the six common
// entities decoded, white space collapsed and trimmed.
std::string html_to_text(std::string_view html);
// "&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", in that order; nothing else.
std::string decode_entities(std::string_view text);

// Every anchor in document order, with or without href (comments are not removed first).
std::vector<HtmlLink> extract_links(std::string_view html);
// Every img tag outside comments, in document order.
std::vector<HtmlImage> extract_images(std::string_view html);

// The host of an absolute URL as a browser reads it (ASCII domain, IPv4, or bracketed IPv6),
// lower-cased and without one leading "www."; none when the text is not an absolute URL with a host.
std::optional<std::string> link_host(std::string_view url);

// "« {text} » mène à {target}" when the link's text is a bare domain or web address that is
// neither its target's host nor a parent domain of it.
std::optional<std::string> link_text_mismatch(const HtmlLink& link);
// The findings of every link whose href starts with "http" and holds no merge tag, in order.
std::vector<std::string> link_mismatch_messages(std::span<const HtmlLink> links);
// "Hameçonnage apparent : {p}" for each finding.
std::vector<std::string> phishing_lines(std::span<const std::string> messages);

// Whether the recipient's mail program cannot fetch the image: not http(s), cid:, data: or "//".
bool is_unhosted_image_src(std::string_view src);
std::vector<std::string> unhosted_image_srcs(std::span<const HtmlImage> images);
std::vector<std::string> insecure_image_srcs(std::span<const HtmlImage> images);
// The name under which an image is listed: its file name, or its last folder name.
std::string image_label(std::string_view src);
std::vector<std::string> images_without_alt(std::span<const HtmlImage> images);

// The first example texts left in the plain text ("lorem ipsum", "[prénom]", "xxxx" ...), at most
// `max`, each quoted "« {text} »".
std::vector<std::string> placeholder_samples(std::string_view text, std::size_t max);

// "SPF", "DKIM", "DMARC", "tracking": those of the account domain's four flags that are not set.
std::vector<std::string> missing_dns_records(const nlohmann::json& domain);

// "{email} : {file}, {reason}" (or without the file), then the closing line when there is one.
std::vector<std::string> personal_problem_lines(std::span<const store::PersonalIssue> problems,
                                                const std::optional<std::string>& closing = std::nullopt);
// "+{note} : {text}", the rule's description as plain text.
std::vector<std::string> antispam_rule_lines(std::span<const records::antispam::Rule> rules);
// "{name} (+{weight})", the weight in its shortest exact decimal form.
std::vector<std::string> contribution_labels(std::span<const std::pair<double, std::string>> contributions);

// One decimal, a trailing ".0" dropped, a decimal comma in French: 5 → "5", 4.75 → "4,8".
std::string format_score(double score);
// "." made "," unless the interface is in English.
std::string decimal_comma(std::string_view text);
// Two lower-case hexadecimal digits a byte.
void push_hex(std::span<const std::uint8_t> bytes, std::string& out);
void push_hex(std::string_view bytes, std::string& out);

}  // namespace ruvarivedo::message
