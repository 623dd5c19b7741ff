#include "campaign/lists/paste_reader.hpp"

#include "base/regex.hpp"
#include "base/try.hpp"
#include "campaign/lists/csv_reader.hpp"

namespace ruvarivedo::lists {
namespace {

bool pasted_local_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '%' || c == '+' || c == '\'' || c == '&' || c == '=' || c == '-';
}
bool pasted_domain_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

const base::Regex& pasted_email_pattern() {
  static const base::Regex re = base::Regex::fixed(R"([A-Za-z0-9._%+'&=-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
  return re;
}

}  // namespace

// A match holds exactly one "@": the pattern is run on the stretch around each "@" that it could
// cover (the run of local-part characters before it, the run of domain characters after), never
// on the rest of the text. Run from every position instead, a long word before an "@" that does
// not give an address would be read again from each of its letters.
std::vector<std::string_view> find_addresses(std::string_view text) {
  std::vector<std::string_view> out;
  base::Matcher m(pasted_email_pattern());
  std::size_t floor = 0;  // matches never overlap
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    std::size_t start = at;
    while (start > floor && pasted_local_char(text[start - 1])) --start;
    std::size_t stop = at + 1;
    while (stop < text.size() && pasted_domain_char(text[stop])) ++stop;
    std::string_view stretch = text.substr(start, stop - start);
    if (!m.find(stretch)) continue;
    out.push_back(m.group(0));
    floor = start + m.end();
    at = floor - 1;
  }
  return out;
}

Result<ImportTable> read_pasted_text(std::string text) {
  std::string_view first;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t lf = text.find('\n', at);
    std::string_view line = std::string_view(text).substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_blank(line)) {
      first = line;
      break;
    }
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  ImportTable table;
  table.label = "Copier / coller";
  if (first.find('\t') != std::string_view::npos) {
    auto records = TRY(read_csv_source(std::move(text), U'\t'));
    auto shaped = take_header_row(std::move(records), std::nullopt);
    table.headers = std::move(shaped.headers);
    table.rows = std::move(shaped.rows);
    table.header = shaped.header;
    table.delimiter = '\t';
    return table;
  }
  table.headers = {"e-mail"};
  for (auto address : find_addresses(text)) {
    table.rows.begin_row();
    table.rows.add_cell(address);
  }
  table.emails_only = true;
  return table;
}

}  // namespace ruvarivedo::lists
