#include "campaign/message/html_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text_replace.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/text_patterns.hpp"

namespace ruvarivedo::message {
namespace {

// Every match of the block-end pattern becomes a space. A match starts at an opening found by
// its start pattern and ends at the first ">" after it; once no ">" is left nothing more can match.
std::string blocks_to_spaces(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  base::Matcher start(patterns::block_end_start()), block(patterns::html_block_end());
  std::size_t copied = 0, pos = 0;
  while (start.find(html, pos)) {
    std::size_t gt = html.find('>', start.end());
    if (gt == std::string_view::npos) break;
    // Cannot miss: the pattern is the opening, anything but ">", then ">".
    if (!block.find(html.substr(0, gt + 1), start.begin()) || block.begin() != start.begin()) {
      pos = start.begin() + 1;
      continue;
    }
    out.append(html.substr(copied, block.begin() - copied)).append(" ");
    copied = pos = block.end();
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace

std::string replace_html_tags(std::string_view text, std::string_view by) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    auto lt = text.find('<', at);
    if (lt == std::string_view::npos) break;
    auto gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    out.append(text.substr(at, lt - at)).append(by);
    at = gt + 1;
  }
  out.append(text.substr(at));
  return out;
}

std::string html_fragment_to_text(std::string_view html) {
  std::string text = replace_html_tags(blocks_to_spaces(html), "");
  base::replace_all(text, "&nbsp;", " ");
  base::replace_all(text, "&lt;", "<");
  base::replace_all(text, "&gt;", ">");
  base::replace_all(text, "&quot;", "\"");
  base::replace_all(text, "&#39;", "'");
  base::replace_all(text, "&amp;", "&");
  return base::collapse_unicode_space(text);
}

}  // namespace ruvarivedo::message
