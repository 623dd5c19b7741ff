/*
 * Groups a campaign's recipients by mail domain and rewrites or deletes the recipients of chosen
 * domains. For the counts, SQL yields one row per distinct domain, and each domain is then
 * compared in memory with the webmail table for a likely typo and with the operator patterns for
 * its group. Suggestions are only reported; nothing is changed until a caller passes domains to
 * rename_domain or delete_recipients_of_domain. Both of these work inside one transaction and
 * refresh the view's ids after the commit.
 */
#include "campaign/lists/domains.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/lists/domain_tables.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

// Distances are counted in characters, not bytes: an accented letter of two bytes typed for a
// plain one costs one edit, not two.
std::vector<UChar32> code_points(std::string_view s) {
  std::vector<UChar32> out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);  // an invalid sequence gives a negative value: one character all the same
    out.push_back(c);
  }
  return out;
}

// The text after the last ".", or none without one.
std::optional<std::string_view> after_last_dot(std::string_view s) {
  auto dot = s.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return s.substr(dot + 1);
}

bool pattern_matches(std::string_view pattern, std::string_view domain) {
  if (!pattern.ends_with(".*")) return pattern == domain;
  // "orange.*" becomes "orange.": "orange.fr" leaves "fr" and matches, "orange.co.uk" leaves
  // "co.uk", whose dot rules it out.
  std::string_view name = pattern.substr(0, pattern.size() - 1);  // keeps the dot
  if (!domain.starts_with(name)) return false;
  return domain.substr(name.size()).find('.') == std::string_view::npos;
}

// Levenshtein distance with a single row kept: before step i, row[j] is the distance from the
// first i - 1 characters of `ca` to the first j of `cb`. Swapped letters cost two edits, so
// "gmial.com" is at 2 from "gmail.com".
std::size_t distance_of(const std::vector<UChar32>& ca, const std::vector<UChar32>& cb) {
  std::vector<std::size_t> row(cb.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= ca.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= cb.size(); ++j) {
      // Saved before it is overwritten: it is the value above for this cell and the diagonal for
      // the next one.
      std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (ca[i - 1] == cb[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[cb.size()];
}

// The table's entries as code points, made once.
const std::vector<std::vector<UChar32>>& webmail_code_points() {
  // Kept in the order of webmail_domains(), since suggest_domain_fix reads both with the same
  // index.
  static const std::vector<std::vector<UChar32>> points = [] {
    std::vector<std::vector<UChar32>> out;
    for (auto d : webmail_domains()) out.push_back(code_points(d));
    return out;
  }();
  return points;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) { return distance_of(code_points(a), code_points(b)); }

// True when the names are equal and `domain` ends in a real extension other than the candidate's,
// which makes it a domain of its own rather than a typo. Only the extension of `domain` is looked
// up, so the order of the arguments matters.
bool differs_by_known_extension(std::string_view domain, std::string_view candidate) {
  auto d = domain.rfind('.'), c = candidate.rfind('.');
  if (d == std::string_view::npos || c == std::string_view::npos) return false;
  if (domain.substr(0, d) != candidate.substr(0, c)) return false;
  std::string_view ext = domain.substr(d + 1);
  return ext != candidate.substr(c + 1) && is_known_extension(ext);
}

std::optional<std::string> suggest_domain_fix(std::string_view domain) {
  const std::size_t n = domain.size();
  // Very short domains are a few edits away from too many others to suggest anything.
  if (n < 5) return std::nullopt;
  auto table = webmail_domains();
  if (std::find(table.begin(), table.end(), domain) != table.end()) return std::nullopt;
  // Measured in bytes of the whole domain, extension included: "gmil.com" has 8 and may differ by
  // 1, "gmial.com" has 9 and may differ by 2.
  const std::size_t limit = n >= 9 ? 2 : 1;
  const auto points = code_points(domain);
  const auto& table_points = webmail_code_points();
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::string_view c = table[i];
    const auto& cp = table_points[i];
    // The distance is at least the difference in length.
    if ((points.size() > cp.size() ? points.size() - cp.size() : cp.size() - points.size()) > limit) continue;
    if (differs_by_known_extension(domain, c)) continue;
    std::size_t d = distance_of(points, cp);
    if (d < 1 || d > limit) continue;
    // The smallest distance wins, then the first in byte order, so the result does not depend on
    // the order of the table.
    if (!best || d < best_distance || (d == best_distance && c < *best)) {
      best = c;
      best_distance = d;
    }
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

// The view returned points into the static table, not into `domain`.
std::optional<std::string_view> mail_operator_of(std::string_view domain) {
  for (const auto& group : mail_operators())
    for (std::string_view p : group.patterns)
      if (pattern_matches(p, domain)) return group.name;
  return std::nullopt;
}

namespace {

DomainStat domain_stat(std::string domain, std::int64_t count, std::optional<std::string> suggestion) {
  // The extension is copied and the operator looked up before `domain` is moved into the result. A
  // domain without a dot gets an empty extension, as does one ending in a dot.
  std::string ext(after_last_dot(domain).value_or(""));
  std::optional<std::string> operator_name;
  if (auto op = mail_operator_of(domain)) operator_name = std::string(*op);
  return DomainStat{.domain = std::move(domain),
                    .count = count,
                    .ext = std::move(ext),
                    .operator_name = std::move(operator_name),
                    .suggestion = std::move(suggestion)};
}

}  // namespace

Result<std::vector<DomainStat>> count_recipients_by_domain(store::CampaignDoc& doc) {
  // Equal counts are ordered by domain, which keeps the list stable from one call to the next.
  auto st = TRY(store::db(doc.conn.prepare("SELECT domain, COUNT(*) FROM recipients GROUP BY domain ORDER BY COUNT(*) DESC, domain")));
  std::vector<DomainStat> out;
  while (true) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    std::string domain = st.text(0);
    // Found before the call below, which moves `domain`: the order in which arguments are
    // evaluated is not fixed.
    auto suggestion = suggest_domain_fix(domain);
    out.push_back(domain_stat(std::move(domain), st.int64(1), std::move(suggestion)));
  }
  return out;
}

Result<std::vector<DomainStat>> count_typos_after(store::CampaignDoc& doc, std::int64_t after_id) {
  // The rows past `after_id` read in id order, grouped apart: walked by the domain's index for its
  // order, the table would be looked up once per row of the whole list, the old rows too.
  auto st = TRY(store::db(doc.conn.prepare(
      "SELECT domain, COUNT(*) FROM recipients NOT INDEXED WHERE id > ?1 AND syntax_ok = 1 GROUP BY domain "
      "ORDER BY COUNT(*) DESC, domain")));
  st.bind(1, after_id);
  std::vector<DomainStat> out;
  while (true) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    std::string domain = st.text(0);
    auto suggestion = suggest_domain_fix(domain);
    // Unlike count_recipients_by_domain, only domains with a suggestion are kept, so an empty
    // result means no likely typo among the rows read.
    if (!suggestion) continue;
    out.push_back(domain_stat(std::move(domain), st.int64(1), std::move(suggestion)));
  }
  return out;
}

Result<std::int64_t> last_recipient_id(store::CampaignDoc& doc) {
  // MAX over an empty table is NULL; COALESCE turns it into 0, a lower bound that
  // count_typos_after can take as it is.
  auto st = TRY(store::db(doc.conn.prepare("SELECT COALESCE(MAX(id), 0) FROM recipients")));
  auto row = TRY(store::db(st.step()));
  return row ? st.int64(0) : 0;
}

Result<std::int64_t> rename_domain(store::CampaignDoc& doc, const std::vector<std::string>& domains,
                                   std::string_view to) {
  // Cleaned before it is checked and stored: " Gmail.COM " becomes "gmail.com". An invalid name
  // fails before the transaction begins.
  const std::string target = store::unicode_lower(base::trim_unicode_space(to));
  if (!store::is_valid_domain(target))
    return std::unexpected(cmd_error("Le nom de domaine « {to} » n'est pas valide.", {{"to", target}}));

  // One transaction covers all the domains: an error on any of them returns before the commit.
  auto tx = TRY(store::db(store::sqlite::Transaction::begin(doc.conn)));
  auto select = TRY(store::db(doc.conn.prepare("SELECT id, email FROM recipients WHERE domain = ?1")));
  auto update = TRY(store::db(doc.conn.prepare(fmt::format(
      "UPDATE recipients SET email = ?2, email_key = ?3, domain = ?4, syntax_ok = ?5, updated_at = {} WHERE id = ?1",
      store::SQL_NOW))));

  std::int64_t count = 0;
  for (const auto& domain : domains) {
    // Every row of the domain is read before any is written: the update changes the very column
    // the SELECT filters on.
    std::vector<std::pair<std::int64_t, std::string>> rows;
    select.reset();
    select.bind(1, domain);
    while (true) {
      auto row = TRY(store::db(select.step()));
      if (!row) break;
      rows.emplace_back(select.int64(0), select.text(1));
    }
    for (const auto& [id, email] : rows) {
      std::string_view trimmed = base::trim_unicode_space(email);
      auto at = trimmed.rfind('@');
      // Without an "@" there is no domain part to replace; the row stays as it is and is not
      // counted.
      if (at == std::string_view::npos) continue;
      std::string address = std::string(trimmed.substr(0, at + 1)) + target;
      update.reset();
      // The key and the domain are derived from the address, so they have to be written with it or
      // lookups by either would miss the row.
      update.bind(1, id).bind(2, address).bind(3, store::email_key(address)).bind(4, store::email_domain(address));
      // Checked again on the full address: a valid domain does not mend a faulty part before the
      // "@".
      update.bind(5, !store::check_email_syntax(address).has_value());
      TRY(store::db(update.run()));
      ++count;
    }
  }
  TRY(store::db(tx.commit()));
  // The new addresses are already stored at this point, so an error from the refresh does not undo
  // them.
  TRY(store::refresh_view_ids(doc));
  return count;
}

Result<std::int64_t> delete_recipients_of_domain(store::CampaignDoc& doc, const std::vector<std::string>& domains) {
  auto tx = TRY(store::db(store::sqlite::Transaction::begin(doc.conn)));
  auto del = TRY(store::db(doc.conn.prepare("DELETE FROM recipients WHERE domain = ?1")));
  std::int64_t removed = 0;
  for (const auto& domain : domains) {
    del.reset();
    del.bind(1, domain);
    TRY(store::db(del.run()));
    // Holds the rows of the delete just run, so it is read before the next one. A domain listed
    // twice adds nothing the second time.
    removed += doc.conn.changes();
  }
  TRY(store::db(tx.commit()));
  TRY(store::refresh_view_ids(doc));
  return removed;
}

}  // namespace ruvarivedo::lists
