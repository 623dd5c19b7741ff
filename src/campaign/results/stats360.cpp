/*
 * Sums the statistics records into one row per campaign, gathers the people who opened or clicked,
 * and writes both as CSV. aggregate_stats360_campaigns first indexes the history by sending id,
 * then adds each statistics record to its campaign's row. ReactorGathering expects begin_campaign,
 * then add_events for that campaign's answers, the pair repeated per campaign, and finish once at
 * the end. Dates travel as UTC texts and are compared as texts. The JSON helpers give null or an
 * empty text for a missing or wrongly typed field, so a malformed record is skipped or counted as
 * zero.
 */
#include "campaign/results/stats360.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/unicode_text.hpp"
#include "campaign/lists/export_csv.hpp"
#include "campaign/results/tracking_sync.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "i18n/display_zone.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::results {
namespace {

using json = nlohmann::json;
using records::Reactor;
using records::Stats360Campaign;

const json* s360_member(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

const json* s360_data_list(const json& answer) {
  const json* d = s360_member(answer, "data");
  return d && d->is_array() ? d : nullptr;
}

std::string s360_upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

struct s360_SendingFact {
  std::optional<std::string> start;
  std::optional<std::string> origin;
};

// A click on the mirror page (Type 2) or the unsubscribe link (Type 0) is not a reaction to the
// message's content.
bool s360_counted_click(const json& event) {
  const json* infos = s360_member(event, "EventInfos");
  if (!infos) return true;
  json parsed;
  if (infos->is_string()) {
    // The details may come as a JSON text inside the JSON. With exceptions off, a broken text
    // parses to a discarded value, which has no Type, so the click counts. `parsed` sits outside
    // the branch because `infos` points to it until the return.
    parsed = json::parse(infos->get_ref<const std::string&>(), nullptr, false);
    infos = &parsed;
  }
  auto type = value_to_i64(s360_member(*infos, "Type"));
  return !(type && (*type == 0 || *type == 2));
}

// "%d/%m/%Y %H:%M" in the display zone; empty for a date that does not read.
std::string s360_export_date(const std::optional<std::string>& at) {
  if (!at) return {};
  auto t = parse_stored_date(*at);
  if (!t) return {};
  return i18n::format_in_display_zone(*t, i18n::translate("%d/%m/%Y %H:%M"));
}

CmdError s360_export_failure(int e) { return cmd_error("Export impossible : {e}", {{"e", i18n::system_error_text(e)}}); }

// An export as the lists' export writes it (UTF-8 with a byte order mark, ";", CR LF, the formula
// guard on every cell): the column names in the user's language ("E-mail" is "Email" here), then
// what `rows` writes.
template <class Rows>
Result<void> s360_write_export(const std::filesystem::path& path, std::initializer_list<std::string_view> french,
                               Rows&& rows) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(s360_export_failure(errno));
  lists::CsvWriter out(fd, ';', records::ExportEncoding::utf8Bom);
  std::vector<std::string> header;
  for (auto h : french) header.push_back(i18n::translate_in_context("export360", h));
  out.write_record(std::vector<std::string_view>(header.begin(), header.end()));
  rows(out);
  // The flush comes before failure() is read, so that its errors are seen. The descriptor is
  // closed on either outcome, and the errno of close counts only when no earlier error is known;
  // EIO stands in for a flush that failed without a code.
  const bool flushed = out.flush().has_value();
  int e = out.failure();
  if (::close(fd) != 0 && e == 0) e = errno;
  if (!flushed || e != 0) return std::unexpected(s360_export_failure(e != 0 ? e : EIO));
  return {};
}

}  // namespace

// Counts may arrive as numbers or as texts: 42, " 42 " and "+42" all give 42, while "1e3" gives
// nothing. `v` may be null, so a looked-up member can be passed untested.
std::optional<std::int64_t> value_to_i64(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return v->get<std::int64_t>();
  }
  if (!v->is_string()) return std::nullopt;
  std::string_view t = base::trim_unicode_space(v->get_ref<const std::string&>());
  // One sign at most: "+-5" is no count.
  if (!t.empty() && t.front() == '+') {
    // from_chars accepts a minus but no plus, so the plus is removed by hand.
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return std::nullopt;
  }
  if (t.empty() || (t.front() == '-' && t.size() == 1)) return std::nullopt;
  std::size_t digits_from = t.front() == '-' ? 1 : 0;
  if (t[digits_from] < '0' || t[digits_from] > '9') return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // Both tests are needed: `ec` catches a number too large for 64 bits, the end pointer catches
  // text left after the digits, as in "12 %".
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return n;
}

namespace {

// A campaign's total of the counts of its sendings: a server's counts near the ends of the range
// stop there instead of wrapping round to the other sign.
void add_count(std::int64_t& total, std::int64_t n) {
  // On overflow the builtin has already stored the wrapped sum, and the assignment replaces it. A
  // sum overflows only when both numbers have the same sign, so the sign of `n` tells which end:
  // INT64_MAX - 1 plus 5 gives INT64_MAX.
  if (__builtin_add_overflow(total, n, &total)) total = n > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

bool is_test_sending(const json& record) {
  return json_text(s360_member(record, "CampaignName")).starts_with("Test - ");
}

std::int64_t count_test_sendings(const json& statistics) {
  std::int64_t n = 0;
  if (const json* s = s360_data_list(statistics))
    for (const auto& e : *s) n += is_test_sending(e) ? 1 : 0;
  return n;
}

// The history is read first because a sending's date and source must be at hand when its
// statistics record is met. Test sendings and records without a SendingId add nothing.
std::vector<Stats360Campaign> aggregate_stats360_campaigns(const json& statistics, const json& history) {
  std::unordered_map<std::string, s360_SendingFact> facts;
  if (const json* h = s360_data_list(history)) {
    for (const auto& e : *h) {
      std::string sid = json_text(s360_member(e, "SendingId"));
      if (sid.empty()) continue;
      s360_SendingFact f;
      f.start = parse_event_date(json_text(s360_member(e, "StartDate")));
      const json* infos = s360_member(e, "SendingInfos");
      std::string origin = s360_upper_ascii(json_text(infos ? s360_member(*infos, "source") : nullptr));
      if (!origin.empty()) f.origin = std::move(origin);
      facts[sid] = std::move(f);
    }
  }
  std::vector<Stats360Campaign> rows;
  // Positions, not pointers: `rows` grows during the loop and may move its elements.
  std::unordered_map<std::string, std::size_t> by_key;
  if (const json* s = s360_data_list(statistics)) {
    for (const auto& e : *s) {
      std::string sid = json_text(s360_member(e, "SendingId"));
      if (sid.empty() || is_test_sending(e)) continue;
      std::string key = json_text(s360_member(e, "CampaignId"));
      // A sending without a campaign gets a row of its own; the "s" keeps sending 12 ("s12") apart
      // from a campaign numbered 12.
      if (key.empty()) key = "s" + sid;
      auto created = parse_event_date(json_text(s360_member(e, "CampaignCreatedOn")));
      auto [it, fresh] = by_key.try_emplace(key, rows.size());
      if (fresh) {
        rows.push_back(Stats360Campaign{.id = key,
                                        .name = {},
                                        .createdOn = created,
                                        .sendings = {},
                                        .firstAt = std::nullopt,
                                        .lastAt = std::nullopt,
                                        .source = std::nullopt});
      }
      Stats360Campaign& row = rows[it->second];
      if (row.name.empty()) row.name = json_text(s360_member(e, "CampaignName"));
      // The creation date is the fallback, replaced by the history's start date when there is one.
      // The row's source comes from its first sending that has one.
      std::optional<std::string> d = created;
      if (auto f = facts.find(sid); f != facts.end()) {
        if (!row.source) row.source = f->second.origin;
        if (f->second.start) d = f->second.start;
      }
      if (d) {
        // Comparing texts gives time order only because parse_event_date writes its dates in one
        // UTC form.
        if (!row.firstAt || *d < *row.firstAt) row.firstAt = d;
        if (!row.lastAt || *d > *row.lastAt) row.lastAt = d;
      }
      row.sendings.push_back({sid, d});
      auto count = [&](const char* k) { return value_to_i64(s360_member(e, k)); };
      const std::int64_t sent = count("NbSent").value_or(0);
      const std::int64_t openers = count("NbOpeners").value_or(0);
      add_count(row.sent, sent);
      add_count(row.recipients, count("NbRecipients").value_or(sent));
      // Openers join openersMeasured only when the sending also tells its consenting recipients,
      // so the rate covers the same sendings on both sides. With 40 openers of 100 consenting in
      // one sending and 30 openers without NbConsenting in another, openers is 70, the rate is 40
      // of 100 and consentUnknown is 1.
      if (auto consenting = count("NbConsenting")) {
        add_count(row.consenting, *consenting);
        add_count(row.openersMeasured, openers);
      } else {
        ++row.consentUnknown;
      }
      add_count(row.hard, count("NbBouncesHard").value_or(0));
      add_count(row.soft, count("NbBouncesSoft").value_or(0));
      add_count(row.openers, openers);
      add_count(row.opens, count("NbOpens").value_or(0));
      add_count(row.clickers, count("NbClickers").value_or(0));
      add_count(row.clicks, count("NbClicks").value_or(0));
      add_count(row.unsubs, count("NbUnsubs").value_or(0));
    }
  }
  for (auto& row : rows) {
    if (row.name.empty()) {
      std::string_view id = row.id;
      while (!id.empty() && id.front() == 's') id.remove_prefix(1);
      row.name = i18n::user_message("Campagne {id}", {{"id", std::string(id)}});
    }
    if (!row.createdOn) row.createdOn = row.firstAt;
  }
  // Latest first, undated rows at the end, equal dates by name. Comparing has_value first keeps
  // the ordering consistent, as the sort requires; full ties stay in the order of the answer.
  std::stable_sort(rows.begin(), rows.end(), [](const Stats360Campaign& a, const Stats360Campaign& b) {
    if (a.lastAt.has_value() != b.lastAt.has_value()) return a.lastAt.has_value();
    if (a.lastAt && *a.lastAt != *b.lastAt) return *a.lastAt > *b.lastAt;
    return a.name < b.name;
  });
  return rows;
}

// Must precede the first add_events: the marks start at 0, so while campaign_ is still 0 an event
// looks already counted and the counters stay at zero.
void ReactorGathering::begin_campaign() { ++campaign_; }

// May be called several times per campaign. The marks carry over between calls, so someone who
// opened two sendings of one campaign still counts once for it.
void ReactorGathering::add_events(const json& answer) {
  const json* data = s360_data_list(answer);
  if (!data) return;
  for (const auto& e : *data) {
    if (!e.is_object()) continue;
    auto kind = normalize_event_type(json_text(s360_member(e, "EventType")));
    if (!kind || (*kind != "open" && *kind != "click")) continue;
    const bool click = *kind == "click";
    // Skipped before the address is looked up, so such a click neither creates a reactor nor moves
    // lastAt.
    if (click && !s360_counted_click(e)) continue;
    std::string email = store::email_key(json_text(s360_member(e, "EventEmail")));
    if (email.empty()) continue;
    auto [it, fresh] = index_.try_emplace(email, reactors_.size());
    if (fresh) {
      // The index holds its own copy of the address, so the text can be moved here. marks_ grows
      // together with reactors_, because one position serves both.
      reactors_.push_back(Reactor{std::move(email), 0, 0, {}});
      marks_.push_back({});
    }
    Reactor& r = reactors_[it->second];
    Marks& m = marks_[it->second];
    std::uint32_t& mark = click ? m.clicked_in : m.opened_in;
    if (mark != campaign_) {
      mark = campaign_;
      ++(click ? r.clicked : r.opened);
    }
    // An unreadable date becomes an empty text, which is never greater than lastAt and so leaves
    // it alone.
    std::string at = parse_event_date(json_text(s360_member(e, "EventDate"))).value_or(std::string());
    if (at > r.lastAt) r.lastAt = std::move(at);
  }
}

records::Stats360Reactors ReactorGathering::finish(std::vector<std::string> campaigns, std::uint64_t sendings) && {
  records::Stats360Reactors out;
  out.campaigns = std::move(campaigns);
  out.sendings = sendings;
  index_.clear();
  marks_.clear();
  out.reactors = std::move(reactors_);
  // Latest reaction first, undated people last. Each address occurs once, so the tie-break fixes
  // the order completely.
  std::sort(out.reactors.begin(), out.reactors.end(), [](const Reactor& a, const Reactor& b) {
    if (a.lastAt != b.lastAt) return a.lastAt > b.lastAt;
    return a.email < b.email;
  });
  for (const auto& r : out.reactors) {
    out.openers += r.opened > 0;
    out.clickers += r.clicked > 0;
  }
  return out;
}

// A reaction other than opened or clicked passes both tests and keeps everyone. Addresses go
// through email_key again, so the list need not come from ReactorGathering.
std::unordered_set<std::string> reactor_email_set(const std::vector<Reactor>& reactors, records::Reaction reaction) {
  std::unordered_set<std::string> set;
  set.reserve(reactors.size());
  for (const auto& r : reactors) {
    if (reaction == records::Reaction::opened && r.opened == 0) continue;
    if (reaction == records::Reaction::clicked && r.clicked == 0) continue;
    set.insert(store::email_key(r.email));
  }
  return set;
}

std::string percent_text(std::int64_t numerator, std::int64_t denominator) {
  if (denominator < 1) return {};
  // The conversion to double comes before the multiplication, which could overflow in integers. 1
  // of 8 gives "12.5", then "12,5" outside English.
  std::string t = fmt::format("{:.1f}", double(numerator) * 100.0 / double(denominator));
  if (i18n::ui_language() != i18n::Language::English) std::replace(t.begin(), t.end(), '.', ',');
  return t;
}

Result<void> write_stats360_csv(const std::filesystem::path& path, const std::vector<Stats360Campaign>& rows) {
  return s360_write_export(path,
                           {"Campagne", "Premier envoi", "Dernier envoi", "Envois", "Destinataires", "NPAI définitifs (%)",
                            "NPAI temporaires (%)", "Ouvreurs", "Ouvreurs (% des consentants)", "Cliqueurs", "Cliqueurs (%)",
                            "Désabonnés", "Désabonnés (%)"},
                           [&](lists::CsvWriter& out) {
                             // The cells must keep the order of the column names above. Bounces
                             // are measured against the number sent, clickers and unsubscriptions
                             // against the recipients, and openers against the consenting
                             // recipients of the sendings that report them.
                             for (const auto& c : rows)
                               out.write_record({c.name, s360_export_date(c.firstAt), s360_export_date(c.lastAt),
                                                 std::to_string(c.sendings.size()), std::to_string(c.recipients),
                                                 percent_text(c.hard, c.sent), percent_text(c.soft, c.sent),
                                                 std::to_string(c.openers), percent_text(c.openersMeasured, c.consenting),
                                                 std::to_string(c.clickers), percent_text(c.clickers, c.recipients),
                                                 std::to_string(c.unsubs), percent_text(c.unsubs, c.recipients)});
                           });
}

Result<void> write_reactors_csv(const std::filesystem::path& path, const std::vector<Reactor>& reactors) {
  return s360_write_export(path, {"E-mail", "Campagnes ouvertes", "Campagnes cliquées", "Dernière réaction"},
                           [&](lists::CsvWriter& out) {
                             // lastAt is empty when none of the person's counted events had a
                             // readable date; the cell is then left empty.
                             for (const auto& r : reactors)
                               out.write_record({r.email, std::to_string(r.opened), std::to_string(r.clicked),
                                                 s360_export_date(r.lastAt.empty() ? std::nullopt : std::optional(r.lastAt))});
                           });
}

}  // namespace ruvarivedo::results
