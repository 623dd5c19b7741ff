#pragma once
// The process-wide patterns of the message modules, each compiled on first use and shared
// read-only by every thread (the sending and the preview may run at once); a base::Matcher holds
// one search's match data.
#include "base/regex.hpp"

namespace ruvarivedo::message::patterns {

// Message options: links of the message HTML.
// (?i)#[A-Z_]{3,}#|\{\{\s*(?:UNSUB_LINK|MIRRORPAGE_LINK)\s*\}\}
const base::Regex& special_link();
// (?i)[?&]utm_(?:source|medium|campaign)=
const base::Regex& utm_parameter();
// (?is)(<(?:a|area|v:roundrect)\b[^>]*?\shref\s*=\s*)("|')(.*?)("|')
const base::Regex& link_href();
// (?i)^\s*(?:https?://|www\.)
const base::Regex& absolute_url();

// Plain text of HTML fragments.
// (?i)<(br|/p|/div|/li)\b[^>]*>
const base::Regex& html_block_end();

// The openings of the two tag patterns above, which the scanners look for first so that text
// with unclosed tags is read once instead of once per "<".
const base::Regex& link_tag_start();   // (?i)<(?:a|area|v:roundrect)\b
const base::Regex& href_attribute();   // (?i)\shref\s*=\s*("|')
const base::Regex& block_end_start();  // (?i)<(?:br|/p|/div|/li)\b

// The pre-send checklist's text analysis.
const base::Regex& text_domain_regex();   // a bare domain or web address
const base::Regex& placeholder_regex();   // example texts left in a message
const base::Regex& reply_prefix_regex();  // "Re:", "Fwd:", "TR:" ... at the start of a subject
const base::Regex& alt_attr_regex();
const base::Regex& img_tag_regex();
const base::Regex& src_attr_regex();
const base::Regex& tag_regex();
const base::Regex& href_attr_regex();
const base::Regex& anchor_regex();        // group 1: the opening tag's attributes; 2: the inner HTML
const base::Regex& hidden_block_regex();  // style, script, head and title elements, comments
const base::Regex& whitespace_regex();
const base::Regex& comment_regex();
const base::Regex& prospect_regex();
const base::Regex& unsub_tag_regex();     // the unsubscribe merge tag

// The openings and closings the checklist's scanners look for, so that each pattern above is
// matched in one pass even over text full of unclosed elements.
const base::Regex& hidden_block_start();  // (?i)<(?:!--|(?:style|script|head|title)\b)
const base::Regex& hidden_block_end();    // (?i)</\s*(?:style|script|head|title)\s*>
const base::Regex& anchor_start();        // (?i)<a\b
const base::Regex& anchor_end();          // (?i)</a\s*>
const base::Regex& img_tag_start();       // (?i)<img\b

// Whether the pattern matches somewhere in the text.
bool found_in(const base::Regex& pattern, std::string_view text);

}  // namespace ruvarivedo::message::patterns
