#pragma once
// The process-wide patterns of the message modules, each compiled on first use and shared
// read-only by every thread (the sending and the preview may run at once).
#include "campaign/message/text_pattern.hpp"

namespace ruvarivedo::message::patterns {

// Message options: links of the message HTML.
// (?i)#[A-Z_]{3,}#|\{\{\s*(?:UNSUB_LINK|MIRRORPAGE_LINK)\s*\}\}
const TextPattern& special_link();
// (?i)[?&]utm_(?:source|medium|campaign)=
const TextPattern& utm_parameter();
// (?is)(<(?:a|area|v:roundrect)\b[^>]*?\shref\s*=\s*)("|')(.*?)("|')
const TextPattern& link_href();
// (?i)^\s*(?:https?://|www\.)
const TextPattern& absolute_url();

// Plain text of HTML fragments.
// (?i)<(br|/p|/div|/li)\b[^>]*>
const TextPattern& html_block_end();
// <[^>]*>
const TextPattern& html_tag();

// The openings of the two tag patterns above, which the scanners look for first so that text
// with unclosed tags is read once instead of once per "<".
const TextPattern& link_tag_start();      // (?i)<(?:a|area|v:roundrect)\b
const TextPattern& href_attribute();      // (?i)\shref\s*=\s*("|')
const TextPattern& block_end_start();     // (?i)<(?:br|/p|/div|/li)\b

}  // namespace ruvarivedo::message::patterns
