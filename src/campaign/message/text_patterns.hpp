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
// <[^>]*>
const base::Regex& html_tag();

// The openings of the two tag patterns above, which the scanners look for first so that text
// with unclosed tags is read once instead of once per "<".
const base::Regex& link_tag_start();   // (?i)<(?:a|area|v:roundrect)\b
const base::Regex& href_attribute();   // (?i)\shref\s*=\s*("|')
const base::Regex& block_end_start();  // (?i)<(?:br|/p|/div|/li)\b

// Whether the pattern matches somewhere in the text.
bool found_in(const base::Regex& pattern, std::string_view text);

}  // namespace ruvarivedo::message::patterns
