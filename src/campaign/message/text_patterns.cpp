#include "campaign/message/text_patterns.hpp"

namespace ruvarivedo::message::patterns {

// Function-local statics: compiled by the first thread that needs one, the others wait for it.
#define RUVARIVEDO_PATTERN(name, source)                        \
  const base::Regex& name() {                                   \
    static const base::Regex compiled = base::Regex::fixed(source); \
    return compiled;                                            \
  }

RUVARIVEDO_PATTERN(special_link, R"((?i)#[A-Z_]{3,}#|\{\{\s*(?:UNSUB_LINK|MIRRORPAGE_LINK)\s*\}\})")
RUVARIVEDO_PATTERN(utm_parameter, R"((?i)[?&]utm_(?:source|medium|campaign)=)")
RUVARIVEDO_PATTERN(link_href, R"((?is)(<(?:a|area|v:roundrect)\b[^>]*?\shref\s*=\s*)("|')(.*?)("|'))")
RUVARIVEDO_PATTERN(absolute_url, R"((?i)^\s*(?:https?://|www\.))")
RUVARIVEDO_PATTERN(html_block_end, R"((?i)<(br|/p|/div|/li)\b[^>]*>)")
RUVARIVEDO_PATTERN(html_tag, R"(<[^>]*>)")
RUVARIVEDO_PATTERN(link_tag_start, R"((?i)<(?:a|area|v:roundrect)\b)")
RUVARIVEDO_PATTERN(href_attribute, R"((?i)\shref\s*=\s*("|'))")
RUVARIVEDO_PATTERN(block_end_start, R"((?i)<(?:br|/p|/div|/li)\b)")

#undef RUVARIVEDO_PATTERN

bool found_in(const base::Regex& pattern, std::string_view text) { return base::Matcher(pattern).find(text); }

}  // namespace ruvarivedo::message::patterns
