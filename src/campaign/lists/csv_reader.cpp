/*
 * Turns delimited text into records and picks a separator from the text itself. detect_separator
 * and holds_separator_sample work on the same sample of leading lines, so a caller reading in
 * pieces can stop as soon as that sample is full. scan_record parses one record from an offset and
 * appends to buffers the caller owns; it keeps no state between calls, so a record cut short is
 * scanned again from its start. read_csv_source runs it over a whole text, with one shared buffer
 * for the cells of every record.
 */
#include "campaign/lists/csv_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "campaign/lists/import_table.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

constexpr std::size_t sampled_lines = 20;

// The non-blank lines the separator is chosen from, and whether the last of them ended with its
// line end (or the text ended) before the sample was full.
std::vector<std::string_view> separator_sample(std::string_view text, bool& whole) {
  std::vector<std::string_view> sample;
  std::size_t at = 0;
  whole = false;
  while (sample.size() < sampled_lines && at <= text.size()) {
    std::size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_blank(line)) sample.push_back(line);
    // A line without its LF may go on in the next piece, so `whole` stays false even when this is
    // the 20th line.
    if (lf == std::string_view::npos) return sample;
    at = lf + 1;
  }
  whole = sample.size() == sampled_lines;
  return sample;
}

}  // namespace

char detect_separator(std::string_view text) {
  bool whole;
  const std::vector<std::string_view> sample = separator_sample(text, whole);
  constexpr std::array<char, 4> candidates = {';', ',', '\t', '|'};
  char best = ';';
  std::size_t best_consistency = 0, best_first = 0;
  bool any = false;
  for (char c : candidates) {
    if (sample.empty()) break;
    auto count = [c](std::string_view l) { return static_cast<std::size_t>(std::count(l.begin(), l.end(), c)); };
    const std::size_t first = count(sample.front());
    // A candidate missing from the first line is out, whatever the later lines hold.
    if (first == 0) continue;
    std::size_t consistency = 0;
    for (auto l : sample) consistency += count(l) == first;
    // Ties go to the higher count in the first line: with "a,b;c;d" then "1,2;3;4", both "," (1
    // each) and ";" (2 each) agree on 2 lines, and ";" wins. On a full tie the earlier candidate
    // stays.
    if (!any || consistency > best_consistency || (consistency == best_consistency && first > best_first)) {
      best = c, best_consistency = consistency, best_first = first, any = true;
    }
  }
  return best;
}

bool holds_separator_sample(std::string_view text) {
  bool whole;
  separator_sample(text, whole);
  return whole;
}

RecordScan scan_record(std::string_view text, std::size_t at, bool at_end, char sep, std::string& cells,
                       std::vector<std::uint64_t>& ends) {
  const char* const s = text.data();
  const std::size_t n = text.size();
  const RecordScan more{RecordScan::Kind::more, at};
  std::size_t r = at;
  // `ends` may already hold earlier records, so the width limit counts from here.
  const std::size_t first_field = ends.size();
  bool content = false;  // a line with nothing at all gives no record
  for (;;) {
    // One field.
    if (r < n && s[r] == '"') {
      content = true;
      ++r;
      for (;;) {
        if (r >= n) {
          if (!at_end) return more;
          break;  // an unclosed quote runs to the end of the text
        }
        const void* q = std::memchr(s + r, '"', n - r);
        const std::size_t quote = q ? static_cast<std::size_t>(static_cast<const char*>(q) - s) : n;
        cells.append(s + r, quote - r);
        r = quote;
        // No quote in the rest of the text: the top of the loop then asks for more or ends the
        // field.
        if (r >= n) continue;
        if (r + 1 >= n && !at_end) return more;  // a doubled quote, or the closing one?
        if (r + 1 < n && s[r + 1] == '"') {
          cells += '"';
          r += 2;
          continue;
        }
        ++r;
        break;
      }
    }
    // Unquoted bytes, and whatever follows a closing quote up to the separator.
    std::size_t stop = r;
    while (stop < n) {
      const char c = s[stop];
      if (c == sep || c == '\n' || c == '\r') break;
      ++stop;
    }
    if (stop >= n && !at_end) return more;
    if (stop > r) {
      cells.append(s + r, stop - r);
      content = true;
      r = stop;
    }
    // Pushed for an empty field too: "a;;b" appends "ab" to an empty `cells` and gives the ends 1,
    // 1, 2.
    ends.push_back(cells.size());
    if (ends.size() - first_field > max_record_fields) return {RecordScan::Kind::too_wide, r};
    if (r < n && s[r] == sep) {
      // A separator alone makes a record: ";" gives two empty fields, the second from one more
      // turn of the loop.
      content = true;
      ++r;
      continue;
    }
    break;
  }
  // End of the record: CR, LF, CR LF, or the end of the text.
  if (r < n && s[r] == '\r') {
    // The LF of a CR LF may open the next piece; taken as finished here, it would be read as a
    // blank line of its own.
    if (r + 1 >= n && !at_end) return more;
    ++r;
    if (r < n && s[r] == '\n') ++r;
  } else if (r < n && s[r] == '\n') {
    ++r;
  }
  return {content ? RecordScan::Kind::record : RecordScan::Kind::blank, r};
}

CmdError record_too_wide_error() {
  return cmd_error("Lecture du fichier impossible : {e}",
                   {{"e", i18n::translate_owned("un enregistrement dépasse 16 384 colonnes")}});
}

Result<store::CellRows> read_csv_source(std::string_view text, char32_t separator) {
  if (separator >= 128) return std::unexpected(cmd_error("Le séparateur doit être un caractère simple (; , tabulation…)."));
  const char sep = static_cast<char>(separator);
  store::CellRows out;
  // Cells never outgrow the text they come from, since quotes are only removed, so this one
  // allocation is enough.
  out.text.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t first_cell = out.ends.size();
    const RecordScan scan = scan_record(text, at, true, sep, out.text, out.ends);
    if (scan.kind == RecordScan::Kind::too_wide) return std::unexpected(record_too_wide_error());
    at = scan.next;
    if (scan.kind == RecordScan::Kind::record)
      out.firsts.push_back(first_cell);
    else
      out.ends.resize(first_cell);
  }
  return out;
}

}  // namespace ruvarivedo::lists
