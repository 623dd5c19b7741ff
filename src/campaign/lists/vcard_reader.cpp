/*
 * Turns vCard text into a table with one row per e-mail address and the same eleven columns
 * throughout. A file's bytes are first unfolded, then decoded to text, and the parser joins the
 * remaining folded lines before it interprets any of them. It then walks the lines with at most
 * one open card: BEGIN starts it, property lines fill it, and END writes its rows and closes it. A
 * card with no address, or one whose END never comes, therefore leaves no row. Lines that are not
 * understood are passed over, so failures come from reading or decoding the file, not from its
 * contents.
 */
#include "campaign/lists/vcard_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "base/hex_digit.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/lists/text_decoding.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

// The address's four fields (Adresse, Ville, Code postal, Pays) follow these, from one ADR line.
enum Field { nom, prenom, nom_complet, societe, fonction, telephone, adresse };

constexpr int unranked = 101;  // after every PREF value a writer may give (1 to 100)

// The four address fields, taken together from one ADR line.
struct Address {
  std::array<std::string, 4> parts;  // Adresse, Ville, Code postal, Pays
  int rank = unranked;               // lower is preferred
  bool empty() const {
    return std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); });
  }
};

// What has been gathered since the last BEGIN. `fields` is indexed by Field and stops before the
// address, which is held apart so that its four parts stay together.
struct Card {
  std::vector<std::string> emails;
  std::array<std::string, adresse> fields;
  // Stays unset until an ADR line gives at least one of the four parts.
  std::optional<Address> address;
};

// How strongly an ADR line asks to be the one: PREF=n (4.0), TYPE=pref or a bare PREF (2.1, 3.0).
int preference(const std::vector<std::string>& params) {
  // The parameters must already be in capitals, as parse_vcards passes them. When several ask for
  // preference, the lowest rank is kept.
  int rank = unranked;
  for (const auto& p : params) {
    if (p == "PREF") rank = std::min(rank, 1);
    else if (p.starts_with("PREF=")) {
      int n = 0;
      const auto digits = std::string_view(p).substr(5);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      // The whole value must be a number of at least 1, so PREF=0 and PREF=5x are ignored.
      // PREF=250 counts as 100, which still comes before a line with no preference (101).
      if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1) rank = std::min(rank, std::min(n, 100));
    } else if (p.starts_with("TYPE=")) {
      std::string_view types = std::string_view(p).substr(5);
      if (types.size() >= 2 && types.front() == '"' && types.back() == '"') types = types.substr(1, types.size() - 2);
      // With no comma left, `comma` is the size, so the last type is still compared and `at` then
      // passes the end. "HOME,PREF" is looked at as HOME, then PREF.
      for (std::size_t at = 0; at <= types.size();) {
        const std::size_t comma = std::min(types.find(',', at), types.size());
        if (types.substr(at, comma - at) == "PREF") rank = std::min(rank, 1);
        at = comma + 1;
      }
    }
  }
  return rank;
}

// Bytes outside a to z are untouched, so characters of several bytes survive.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

bool is_vcard_word(std::string_view value) {
  std::string_view t = base::trim_unicode_space(value);
  return upper_ascii(t) == "VCARD";
}

// Gives raw bytes, not text: "=C3=A9" becomes two bytes that are one character once decoded as
// UTF-8. An "=" without two hex digits after it is kept as it stands.
std::string quoted_printable(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Ensures that value[i + 1] exists; the second digit has its own check below.
    if (value[i] == '=' && i + 2 < value.size() + 1) {
      const int hi = hex_digit_value(value[i + 1]);
      const int lo = i + 2 < value.size() ? hex_digit_value(value[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// The first non-empty value wins: a repeated property changes nothing, but an empty one leaves
// room for a later line.
void fill(std::string& field, std::string value) {
  if (field.empty()) field = std::move(value);
}

}  // namespace

// The order must match the cells parse_vcards writes: the e-mail, the fields in the order of
// Field, then the four parts of Address.
const std::vector<std::string>& vcard_headers() {
  static const std::vector<std::string> h = {"e-mail",  "Nom",       "Prénom", "Nom complet", "Société", "Fonction",
                                             "Téléphone", "Adresse", "Ville",  "Code postal", "Pays"};
  return h;
}

// An escaped line break becomes a space, so a cell stays on one line; any other escaped character
// stands for itself. "12\, rue A\nB" gives "12, rue A B".
std::string unescape_vcard_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (i + 1 >= value.size()) break;  // a final backslash is dropped
    char next = value[++i];
    out += (next == 'n' || next == 'N') ? ' ' : next;
  }
  return std::string(base::trim_unicode_space(out));
}

// Escapes are kept while splitting and undone afterwards, once per component, so an escaped
// semicolon does not split: "a\;b;c" gives "a;b" and "c". The result has at least one component,
// even for an empty value, and the N property relies on that.
std::vector<std::string> split_vcard_components(std::string_view value) {
  std::vector<std::string> raw(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') {
      if (i + 1 >= value.size()) break;
      raw.back() += c;
      raw.back() += value[++i];
    } else if (c == ';') {
      raw.emplace_back();
    } else {
      raw.back() += c;
    }
  }
  for (auto& r : raw) r = unescape_vcard_text(r);
  return raw;
}

store::CellRows parse_vcards(std::string_view text) {
  // Unfolding, over the whole text first.
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    std::size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      // The one blank that marks the fold is dropped; further blanks belong to the value.
      lines.back().append(line.substr(1));
    } else if (!lines.empty() && !lines.back().empty() && lines.back().back() == '=' &&
               upper_ascii(lines.back()).find("QUOTED-PRINTABLE") != std::string::npos) {
      // In quoted-printable, an "=" at the end of a line says the value goes on: the mark goes and
      // the next line is joined as it is.
      lines.back().pop_back();
      lines.back().append(line);
    } else {
      lines.emplace_back(line);
    }
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }

  store::CellRows rows;
  std::optional<Card> card;
  for (const auto& line : lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view head = std::string_view(line).substr(0, colon);
    std::string_view value = std::string_view(line).substr(colon + 1);
    const std::size_t semi = head.find(';');
    std::string_view property = head.substr(0, semi);
    // A group prefix is dropped: "item1.EMAIL" is read as EMAIL.
    if (auto dot = property.rfind('.'); dot != std::string_view::npos) property.remove_prefix(dot + 1);
    const std::string name = upper_ascii(property);
    std::vector<std::string> params;
    if (semi != std::string_view::npos) {
      std::string_view rest = head.substr(semi + 1);
      for (;;) {
        std::size_t next = rest.find(';');
        params.push_back(upper_ascii(rest.substr(0, next)));
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
      }
    }
    if (name == "BEGIN" && is_vcard_word(value)) {
      // A BEGIN inside an open card discards what that card had gathered.
      card.emplace();
      continue;
    }
    if (name == "END" && is_vcard_word(value)) {
      if (card) {
        for (const auto& email : card->emails) {
          rows.begin_row();
          rows.add_cell(email);
          for (int i = 0; i < adresse; ++i) rows.add_cell(card->fields[i]);
          // Without an address, four empty cells are still written, so that each row has as many
          // cells as there are headers.
          for (const auto& p : card->address.value_or(Address{}).parts) rows.add_cell(p);
        }
        card.reset();
      }
      continue;
    }
    if (!card) continue;

    std::string decoded;
    bool qp = false;
    std::optional<std::string> charset;
    for (const auto& p : params) {
      if (p == "ENCODING=QUOTED-PRINTABLE" || p == "QUOTED-PRINTABLE") qp = true;
      if (!charset && p.starts_with("CHARSET=")) charset = p.substr(8);
    }
    // Only these values need a charset of their own: the bytes they spell out were hidden from the
    // decoding of the whole text. A missing or unknown charset means UTF-8, and a failed decoding
    // gives an empty value, which fills no field.
    if (qp) {
      std::string raw = quoted_printable(value);
      std::string_view enc = "UTF-8";
      if (charset)
        if (auto known = whatwg_encoding(*charset)) enc = *known;
      auto text = encoding_from_label(std::move(raw), std::string(enc));
      decoded = text ? std::move(text->text) : std::string();
    } else {
      decoded = value;
    }

    auto& f = card->fields;
    if (name == "N") {
      auto parts = split_vcard_components(decoded);
      fill(f[nom], parts[0]);
      fill(f[prenom], parts.size() > 1 ? parts[1] : std::string());
    } else if (name == "FN") {
      fill(f[nom_complet], unescape_vcard_text(decoded));
    } else if (name == "ORG") {
      std::string first;
      for (auto& p : split_vcard_components(decoded))
        if (!p.empty()) {
          first = p;
          break;
        }
      fill(f[societe], first);
    } else if (name == "TITLE") {
      fill(f[fonction], unescape_vcard_text(decoded));
    } else if (name == "TEL") {
      std::string tel = unescape_vcard_text(decoded);
      std::string_view t = tel;
      while (t.starts_with("tel:")) t.remove_prefix(4);
      fill(f[telephone], std::string(t));
    } else if (name == "ADR") {
      auto parts = split_vcard_components(decoded);
      auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
      // Adresse, Ville, Code postal and Pays are the 3rd, 4th, 6th and 7th components. The
      // recipient's address is one line's, the preferred else the first with any of them: a
      // street of one address beside the city of another would be nobody's address.
      Address line{{part(2), part(3), part(5), part(6)}, preference(params)};
      // The comparison is strict, so the earlier line stays on a tie. With ranks 101, 1 and 1, the
      // second line is kept. An empty line never replaces an address, however preferred.
      if (!line.empty() && (!card->address || line.rank < card->address->rank)) card->address = std::move(line);
    } else if (name == "EMAIL") {
      std::string email = unescape_vcard_text(decoded);
      if (email.starts_with("mailto:")) email.erase(0, 7);
      // Each distinct address makes a row, so an exact repeat within the card is left out.
      if (!email.empty() && std::find(card->emails.begin(), card->emails.end(), email) == card->emails.end())
        card->emails.push_back(std::move(email));
    }
  }
  return rows;
}

namespace {

// A line break followed by a space or a tab is a fold: it is undone on the bytes, as the lines
// were folded, since a writer may cut a line inside a character of several bytes. Encodings of
// two bytes a unit are left to the unfolding of the decoded text.
std::string unfold_bytes(std::string bytes) {
  const std::string_view mark = sniff_byte_order_mark(bytes).name;
  if (mark.starts_with("UTF-16") || sniff_utf16(bytes)) return bytes;
  // Compacts in place: `out` never passes `i`, so no byte is overwritten before it is read.
  std::size_t out = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::size_t after = 0;  // past the line break that starts here
    if (bytes[i] == '\n') after = i + 1;
    else if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') after = i + 2;
    if (after && after < bytes.size() && (bytes[after] == ' ' || bytes[after] == '\t')) {
      // The loop's own increment then steps past the blank. In "ab\r\n c" the break starts at 2
      // and `after` is 4, so copying resumes at 5 and gives "abc".
      i = after;  // the break and the blank after it go
      continue;
    }
    bytes[out++] = bytes[i];
  }
  bytes.resize(out);
  return bytes;
}

}  // namespace

// Unfolding must come before decoding: a character cut by a fold would otherwise be decoded as two
// broken halves.
Result<store::SourceTable> read_vcard_file(const std::filesystem::path& path) {
  auto bytes = unfold_bytes(TRY(read_source_file(path)));
  auto text = TRY(encoding_from_label(std::move(bytes), std::nullopt));
  store::SourceTable table;
  table.label = path.filename().empty() ? std::string() : source_file_label(path);
  table.headers = vcard_headers();
  table.rows = parse_vcards(text.text);
  return table;
}

}  // namespace ruvarivedo::lists
