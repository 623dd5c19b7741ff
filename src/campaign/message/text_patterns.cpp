/*
 * Defines the accessors of the shared patterns, one function per pattern, all made by the same
 * macro. Each returns a reference to a static object that lives as long as the process, so callers
 * keep no copy and build a base::Matcher on it for a search; found_in does this for a plain yes or
 * no. A new pattern needs a line here and its declaration in the header, where some sources are
 * repeated as comments and have to be changed along with it.
 */
#include "campaign/message/text_patterns.hpp"

namespace ruvarivedo::message::patterns {

// Function-local statics: compiled by the first thread that needs one, the others wait for it.
#define RUVARIVEDO_PATTERN(name, source)                        \
  const base::Regex& name() {                                   \
    static const base::Regex compiled = base::Regex::fixed(source); \
    return compiled;                                            \
  }

// Each macro line is a whole function definition, so it takes no semicolon. A source holding )"
// needs the delimiter form R"re(...)re", since plain R"(...)" would end there; alt_attr_regex is
// such a case. special_link itself wants at least three letters or underscores between the signs:
// "#ABC#" matches, "#AB#" does not.
RUVARIVEDO_PATTERN(special_link, R"((?i)#[A-Z_]{3,}#|\{\{\s*(?:UNSUB_LINK|MIRRORPAGE_LINK)\s*\}\})")
RUVARIVEDO_PATTERN(utm_parameter, R"((?i)[?&]utm_(?:source|medium|campaign)=)")
RUVARIVEDO_PATTERN(link_href, R"((?is)(<(?:a|area|v:roundrect)\b[^>]*?\shref\s*=\s*)("|')(.*?)("|'))")
RUVARIVEDO_PATTERN(absolute_url, R"((?i)^\s*(?:https?://|www\.))")
RUVARIVEDO_PATTERN(html_block_end, R"((?i)<(br|/p|/div|/li)\b[^>]*>)")
RUVARIVEDO_PATTERN(link_tag_start, R"((?i)<(?:a|area|v:roundrect)\b)")
RUVARIVEDO_PATTERN(href_attribute, R"((?i)\shref\s*=\s*("|'))")
RUVARIVEDO_PATTERN(block_end_start, R"((?i)<(?:br|/p|/div|/li)\b)")

RUVARIVEDO_PATTERN(text_domain_regex, R"re((?i)^(?:https?://)?((?:[a-z0-9-]+\.)+[a-z]{2,})(?:[/:?#].*)?$)re")
RUVARIVEDO_PATTERN(placeholder_regex,
                   R"re((?i)\b(votre titre|votre texte ici|your title|your text here|lorem ipsum|à compléter|a completer)\b|\bTODO\b|x{4,}|\[(nom|prénom|prenom|société|societe|ville)\])re")
RUVARIVEDO_PATTERN(reply_prefix_regex, R"re((?i)^\s*(r[eé]p?|fwd?|tr)\s*:)re")
RUVARIVEDO_PATTERN(alt_attr_regex, R"re((?is)\balt\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re")
RUVARIVEDO_PATTERN(img_tag_regex, R"re((?is)<img\b[^>]*>)re")
RUVARIVEDO_PATTERN(src_attr_regex, R"re((?is)\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re")
RUVARIVEDO_PATTERN(tag_regex, R"re((?s)<[^>]*>)re")
RUVARIVEDO_PATTERN(href_attr_regex, R"re((?is)\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re")
RUVARIVEDO_PATTERN(anchor_regex, R"re((?is)<a\b([^>]*)>(.*?)</a\s*>)re")
RUVARIVEDO_PATTERN(hidden_block_regex,
                   R"re((?is)<(style|script|head|title)\b.*?</\s*(style|script|head|title)\s*>|<!--.*?-->)re")
RUVARIVEDO_PATTERN(whitespace_regex, R"re(\s+)re")
RUVARIVEDO_PATTERN(comment_regex, R"re((?s)<!--.*?-->)re")
RUVARIVEDO_PATTERN(prospect_regex, R"re((?i)\bprospect(s|ion|er)?\b)re")
RUVARIVEDO_PATTERN(unsub_tag_regex, R"re((?i)\{\{\s*unsub_link\s*\}\})re")
RUVARIVEDO_PATTERN(hidden_block_start, R"re((?i)<(?:!--|(?:style|script|head|title)\b))re")
RUVARIVEDO_PATTERN(hidden_block_end, R"re((?i)</\s*(?:style|script|head|title)\s*>)re")
RUVARIVEDO_PATTERN(anchor_start, R"re((?i)<a\b)re")
RUVARIVEDO_PATTERN(anchor_end, R"re((?i)</a\s*>)re")
RUVARIVEDO_PATTERN(img_tag_start, R"re((?i)<img\b)re")

#undef RUVARIVEDO_PATTERN

bool found_in(const base::Regex& pattern, std::string_view text) { return base::Matcher(pattern).find(text); }

}  // namespace ruvarivedo::message::patterns
