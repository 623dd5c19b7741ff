#include "campaign/sending/selection.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/columns.hpp"
#include "campaign/store/email_address.hpp"
#include "campaign/store/merge_functions.hpp"
#include "campaign/store/merge_tags.hpp"
#include "campaign/store/rows.hpp"
#include "campaign/store/search_conditions.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::sending {
namespace {

using store::CampaignDoc;

bool blank(const std::optional<std::string>& s) { return !s || base::trim_unicode_space(*s).empty(); }

// Already reached by a real or carried-over sending that was not cancelled, since the row's reset.
constexpr std::string_view sent_sql =
    "(r.sent_marked_at IS NOT NULL OR EXISTS (SELECT 1 FROM sending_recipients sr JOIN sendings s2 ON s2.id = "
    "sr.sending_id WHERE sr.token = r.token AND sr.result = 'ok' AND s2.kind IN ('real', 'legacy') AND s2.status <> "
    "'cancelled' AND s2.id > COALESCE(r.sent_reset, 0)))";
// Filtered by the API at a real sending and accepted by none since.
constexpr std::string_view filtered_sql =
    "r.token IN (SELECT sf.token FROM sending_recipients sf JOIN sendings s3 ON s3.id = sf.sending_id WHERE "
    "sf.result = 'filtered' AND s3.kind = 'real' AND s3.status NOT IN ('cancelled', 'error') AND NOT EXISTS (SELECT 1 "
    "FROM sending_recipients so JOIN sendings s4 ON s4.id = so.sending_id WHERE so.token = sf.token AND so.result = "
    "'ok' AND s4.kind IN ('real', 'legacy') AND s4.status <> 'cancelled'))";

}  // namespace

Result<SendSelectionResult> select_send_recipients(CampaignDoc& doc, const Filters& f, bool keep_rows) {
  auto columns = TRY(store::list_columns(doc.conn));
  std::string sql =
      "SELECT r.token, r.email, r.syntax_ok, r.block_reason IS NOT NULL, EXISTS (SELECT 1 FROM recipients d WHERE "
      "d.email_key = r.email_key AND d.id < r.id AND d.syntax_ok = 1), ";
  sql += sent_sql;
  sql += ", r.highlight, r.tracking_consent, r.block_reason = 'redlist', ";
  sql += filtered_sql;
  sql += ", r.id";
  if (keep_rows)
    for (const auto& c : columns) sql += ", COALESCE(r." + store::column_sql_name(c.id) + ", '')";
  sql += " FROM recipients r ORDER BY r.id";

  std::optional<std::set<std::int64_t>> by_rules;
  if (!f.rules.empty()) by_rules = TRY(store::ids_matching_rules(doc.conn, f.rules, f.any));

  auto st = doc.conn.prepare(sql);
  if (!st) return std::unexpected(store::campaign_file_error(st.error()));
  SendSelectionResult out;
  auto& n = out.counts;
  const bool limited = f.limit && *f.limit > 0;
  const int first_value = 11;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(store::campaign_file_error(row.error()));
    if (!*row) break;
    if (st->int64(2) != 1) { ++n.invalid; continue; }
    if (st->int64(4) != 0 && !f.allowDuplicates) { ++n.duplicate; continue; }
    if (st->int64(3) != 0 || (!st->is_null(8) && st->int64(8) != 0)) { ++n.blocked; continue; }
    if (st->int64(9) != 0) { ++n.filtered; continue; }
    if (st->int64(5) != 0) { ++n.alreadySent; continue; }
    if (!f.colors.empty()) {
      bool keep = st->is_null(6) ? f.colorNone
                                 : std::find(f.colors.begin(), f.colors.end(), st->int64(6)) != f.colors.end();
      if (!keep) { ++n.byColor; continue; }
    }
    const std::int64_t id = st->int64(10);
    if (by_rules && !by_rules->contains(id)) { ++n.byRules; continue; }
    if (limited && n.selected >= std::uint64_t(*f.limit)) { ++n.byLimit; continue; }
    ++n.selected;
    std::optional<bool> consent;
    if (!st->is_null(7)) consent = st->int64(7) == 1;
    if (consent) ++(*consent ? n.consentYes : n.consentNo);
    if (!keep_rows) continue;
    SendRecipient r{id, st->text(0), st->text(1), {}, consent};
    r.values.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) r.values.push_back(st->text(first_value + int(i)));
    out.recipients.push_back(std::move(r));
  }
  return out;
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
