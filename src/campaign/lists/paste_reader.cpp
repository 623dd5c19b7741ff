#include "campaign/lists/paste_reader.hpp"

#include "base/try.hpp"
#include "campaign/lists/csv_reader.hpp"

namespace ruvarivedo::lists {
namespace {

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool local_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '\'' || c == '&' ||
         c == '=' || c == '-';
}
bool domain_char(char c) { return is_alpha(c) || is_digit(c) || c == '.' || c == '-'; }

}  // namespace

// The pattern needs no engine: the local part is the run of allowed characters just before an
// "@", and the greedy domain gives back characters until a dot followed by two letters.
std::vector<std::string_view> find_addresses(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t floor = 0;  // matches never overlap
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (at < floor) continue;
    std::size_t start = at;
    while (start > floor && local_char(text[start - 1])) --start;
    if (start == at) continue;
    std::size_t run_end = at + 1;
    while (run_end < text.size() && domain_char(text[run_end])) ++run_end;
    // The rightmost dot after at least one domain character and before two letters.
    std::size_t end = 0;
    for (std::size_t p = run_end; p-- > at + 2;) {
      if (text[p] == '.' && p + 2 < run_end && is_alpha(text[p + 1]) && is_alpha(text[p + 2])) {
        end = p + 1;
        while (end < run_end && is_alpha(text[end])) ++end;
        break;
      }
    }
    if (!end) continue;
    out.push_back(text.substr(start, end - start));
    floor = end;
    at = end - 1;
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
