#include "campaign/sending/selection.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/sending/duplicate_rows.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/message/merge_functions.hpp"
#include "campaign/store/message/merge_tags.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::sending {
namespace {

using store::CampaignDoc;

bool blank(const std::optional<std::string>& s) { return !s || base::trim_unicode_space(*s).empty(); }

// The results that count a row as reached: accepted by a real or carried-over sending that was not
// cancelled. A row counts as sent when one of them is newer than its sent reset.
constexpr std::string_view counted_results_sql =
    "SELECT sr.token, s2.id FROM sending_recipients sr JOIN sendings s2 ON s2.id = sr.sending_id WHERE sr.result = "
    "'ok' AND s2.kind IN ('real', 'legacy') AND s2.status <> 'cancelled'";
// Filtered by the API at a real sending and accepted by none since.
constexpr std::string_view filtered_tokens_sql =
    "SELECT sf.token FROM sending_recipients sf JOIN sendings s3 ON s3.id = sf.sending_id WHERE sf.result = "
    "'filtered' AND s3.kind = 'real' AND s3.status NOT IN ('cancelled', 'error') AND NOT EXISTS (SELECT 1 FROM "
    "sending_recipients so JOIN sendings s4 ON s4.id = so.sending_id WHERE so.token = sf.token AND so.result = 'ok' "
    "AND s4.kind IN ('real', 'legacy') AND s4.status <> 'cancelled')";

// What the pass over the rows looks tokens up in, each set read in one statement beforehand, so
// that no row costs an index probe into the sending results.
struct SendingFacts {
  store::TextSet counted;            // the tokens with a counted result
  std::vector<std::int64_t> latest;  // by token number: the newest sending that counts
  store::TextSet filtered;
};

// The sets grow with the results read, not with the list: a list never sent costs nothing here.
Result<SendingFacts> read_sending_facts(store::sqlite::Connection& conn) {
  SendingFacts facts;
  auto st = TRY(store::db(conn.prepare(counted_results_sql)));
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    const auto [number, added] = facts.counted.insert(st.text_view(0));
    const std::int64_t sending = st.int64(1);
    if (added) facts.latest.push_back(sending);
    else facts.latest[number] = std::max(facts.latest[number], sending);
  }
  auto ft = TRY(store::db(conn.prepare(filtered_tokens_sql)));
  for (;;) {
    auto row = TRY(store::db(ft.step()));
    if (!row) break;
    (void)facts.filtered.insert(ft.text_view(0));
  }
  return facts;
}

// The pass itself, handing each chosen row to `take` when there is one.
Result<SendSelectionResult> selection_pass(CampaignDoc& doc, const Filters& f, const TakeRecipient& take) {
  const bool keep_rows = bool(take);
  auto columns = TRY(store::list_columns(doc.conn));
  auto facts = TRY(read_sending_facts(doc.conn));
  std::string sql =
      "SELECT r.token, r.email, r.syntax_ok, r.block_reason IS NOT NULL, r.sent_marked_at, r.sent_reset, "
      "r.highlight, r.tracking_consent, r.id";
  if (keep_rows)
    for (const auto& c : columns) sql += ", COALESCE(r." + store::column_sql_name(c.id) + ", '')";
  sql += " FROM recipients r ORDER BY r.id";

  std::optional<std::set<std::int64_t>> by_rules;
  if (!f.rules.empty()) by_rules = TRY(store::ids_matching_rules(doc.conn, f.rules, f.any));

  // A valid row whose key an earlier valid row has is a duplicate, unless duplicates are sent.
  DuplicateRows duplicates = f.allowDuplicates ? DuplicateRows() : TRY(DuplicateRows::read(doc.conn));
  auto st = TRY(store::db(doc.conn.prepare(sql)));
  SendSelectionResult result;
  auto& n = result.counts;
  const bool limited = f.limit && *f.limit > 0;
  const int first_value = 9;
  SendRecipient r;  // filled afresh for each chosen row, its buffers kept
  r.values.resize(columns.size());
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    const bool marked = !st.is_null(4);
    if (marked && (!result.latest_mark || st.text_view(4) > *result.latest_mark)) result.latest_mark = st.text(4);
    if (st.int64(2) != 1) { ++n.invalid; continue; }
    const std::int64_t id = st.int64(8);
    if (duplicates.contains(id)) { ++n.duplicate; continue; }
    if (st.int64(3) != 0) { ++n.blocked; continue; }
    const std::string_view token = st.text_view(0);
    if (!facts.filtered.empty() && facts.filtered.find(token)) { ++n.filtered; continue; }
    bool sent = marked;
    if (!sent && !facts.counted.empty())
      if (auto number = facts.counted.find(token)) sent = facts.latest[*number] > (st.is_null(5) ? 0 : st.int64(5));
    if (sent) { ++n.alreadySent; continue; }
    if (!f.colors.empty()) {
      bool keep = st.is_null(6) ? f.colorNone
                                 : std::find(f.colors.begin(), f.colors.end(), st.int64(6)) != f.colors.end();
      if (!keep) { ++n.byColor; continue; }
    }
    if (by_rules && !by_rules->contains(id)) { ++n.byRules; continue; }
    if (limited && n.selected >= std::uint64_t(*f.limit)) { ++n.byLimit; continue; }
    ++n.selected;
    std::optional<bool> consent;
    if (!st.is_null(7)) consent = st.int64(7) == 1;
    if (consent) ++(*consent ? n.consentYes : n.consentNo);
    if (!keep_rows) continue;
    r.row_id = id;
    r.token.assign(token);
    r.email.assign(st.text_view(1));
    r.consent = consent;
    for (std::size_t i = 0; i < columns.size(); ++i) r.values[i].assign(st.text_view(first_value + int(i)));
    TRY(take(r));
  }
  return result;
}

}  // namespace

Result<SendSelectionResult> select_send_recipients(CampaignDoc& doc, const Filters& f, bool keep_rows) {
  std::vector<SendRecipient> kept;
  TakeRecipient keep;
  if (keep_rows) keep = [&](const SendRecipient& r) -> Result<void> {
    kept.push_back(r);
    return {};
  };
  auto result = TRY(selection_pass(doc, f, keep));
  result.recipients = std::move(kept);
  return result;
}

Result<SendSelectionResult> select_send_recipients_to(CampaignDoc& doc, const Filters& f, const TakeRecipient& take) {
  return selection_pass(doc, f, take);
}

std::vector<std::string> as_merge_tags(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back("{{" + n + "}}");
  return out;
}

Result<std::vector<std::string>> message_merge_fields(CampaignDoc& doc) {
  auto m = TRY(store::read_message(doc));
  return store::unknown_merge_fields(doc.conn, m.subject.value_or("") + " " + m.html.value_or(""));
}

Result<std::vector<std::string>> presend_blockers(CampaignDoc& doc) {
  auto m = TRY(store::read_message(doc));
  std::vector<std::string> out;
  if (blank(m.from_email)) out.push_back(i18n::user_message("Choisissez un expéditeur (page Message)."));
  if (blank(m.subject)) out.push_back(i18n::user_message("Le sujet du message est vide."));
  if (m.from_name && !store::find_merge_tags(*m.from_name).empty())
    out.push_back(i18n::user_message(
        "Le nom de l'expéditeur ne peut pas contenir de champ de personnalisation ({{…}})."));
  if (!blank(m.reply_to)) {
    std::string reply_to(base::trim_unicode_space(*m.reply_to));
    if (store::check_email_syntax(reply_to))
      out.push_back(i18n::user_message("L'adresse de réponse « {reply_to} » est invalide (Options du message).",
                                       {{"reply_to", reply_to}}));
  }
  if (blank(m.html)) out.push_back(i18n::user_message("Le message est vide."));
  auto text = m.subject.value_or("") + " " + m.html.value_or("");
  auto fields = TRY(store::unknown_merge_fields(doc.conn, text));
  if (!fields.empty()) {
    std::string joined;
    for (const auto& t : as_merge_tags(fields)) joined += (joined.empty() ? "" : ", ") + t;
    out.push_back(i18n::user_message("Champs de fusion sans colonne correspondante : {fields}.", {{"fields", joined}}));
  }
  for (auto& e : TRY(store::check_functions(doc.conn, text))) out.push_back(std::move(e));
  return out;
}

}  // namespace ruvarivedo::sending
