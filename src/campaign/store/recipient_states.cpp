/*
 * Counts recipients by state and records which ones were sent to, highlighted or blocked. The
 * state itself is worked out in SQL: STATE_QUERY gives it per row and SENT_CONDITION tells sent
 * rows from the others, so reads and writes share one definition. The writers pass their rows to
 * one helper that runs a statement per row in a single transaction. Database errors leave the
 * public functions as campaign file errors. Refreshing block reasons also keeps the document's
 * clean mark and its view in step with the new states.
 */
#include "campaign/store/recipient_states.hpp"

#include <fmt/format.h>

#include "campaign/store/doc.hpp"
#include "campaign/store/grid_view.hpp"
#include "campaign/store/state_sql.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

// Runs one prepared statement per value inside one transaction; the sum of the changed rows.
template <class T, class Bind>
sqlite::DbResult<std::int64_t> update_each(sqlite::Connection& conn, const std::string& sql, const std::vector<T>& items,
                                           Bind bind) {
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(st.error());
  std::int64_t changed = 0;
  for (const auto& item : items) {
    // SQLite keeps a statement's bindings across a reset and refuses new ones while it is still
    // stepped, so both calls come before each bind.
    st->reset();
    st->clear_bindings();
    bind(*st, item);
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    // Read right after each run, because the connection reports only its latest statement; an item
    // that matches no row adds 0.
    changed += conn.changes();
  }
  // Reached only once every item has run, so a failure midway returns without committing the
  // earlier rows.
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  return changed;
}

}  // namespace

Result<StateCounts> count_recipients_by_state(sqlite::Connection& conn) {
  auto st = conn.prepare(fmt::format("SELECT state, COUNT(*) FROM ({}) GROUP BY state", STATE_QUERY));
  if (!st) return std::unexpected(campaign_file_error(st.error()));
  StateCounts c;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(campaign_file_error(row.error()));
    if (!*row) break;
    auto state = st->text_view(0);
    std::int64_t n = st->int64(1);
    // Added before the state is looked at, so a state with no counter below still counts in the
    // total.
    c.total += n;
    if (state == "ok") c.ok += n;
    else if (state == "invalid") c.invalid += n;
    else if (state == "bounced") c.bounced += n;
    else if (state == "redlist") c.redlist += n;
    else if (state == "filtered") c.filtered += n;
    else if (state == "duplicate") c.duplicate += n;
    else if (state == "unsubscribed") c.unsubscribed += n;
  }
  return c;
}

// The French wording is the key given to the translation; an unknown state gives an empty string.
std::string state_label(std::string_view state) {
  std::string_view french;
  if (state == "ok") french = "Valide";
  else if (state == "duplicate") french = "Doublon";
  else if (state == "invalid") french = "Invalide";
  else if (state == "bounced") french = "NPAI";
  else if (state == "redlist") french = "Liste rouge";
  else if (state == "unsubscribed") french = "Désabonné";
  else if (state == "filtered") french = "Filtrée à l'envoi";
  else return {};
  return i18n::translate_owned(french);
}

Result<std::set<std::int64_t>> sent_row_ids(sqlite::Connection& conn) {
  auto st = conn.prepare(fmt::format("SELECT r.id FROM recipients r WHERE {}", SENT_CONDITION));
  if (!st) return std::unexpected(campaign_file_error(st.error()));
  std::set<std::int64_t> ids;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(campaign_file_error(row.error()));
    if (!*row) break;
    ids.insert(st->int64(0));
  }
  return ids;
}

Result<std::int64_t> count_sent_rows(sqlite::Connection& conn) {
  auto n = conn.query_int64(fmt::format("SELECT COUNT(*) FROM recipients r WHERE {}", SENT_CONDITION));
  if (!n) return std::unexpected(campaign_file_error(n.error()));
  return n->value_or(0);
}

// Rows that already count as sent keep their first mark and are left out of the result. NOT
// applies to the whole condition only if SENT_CONDITION stands as one term.
Result<std::int64_t> mark_sent_by_token(CampaignDoc& doc, const std::vector<std::string>& tokens) {
  auto sql = fmt::format("UPDATE recipients AS r SET sent_marked_at = {0}, updated_at = {0} WHERE r.token = ?1 AND NOT {1}",
                         SQL_NOW, SENT_CONDITION);
  auto n = update_each(doc.conn, sql, tokens, [](sqlite::Statement& st, const std::string& t) { st.bind(1, t); });
  if (!n) return std::unexpected(campaign_file_error(n.error()));
  return *n;
}

// Returns the rows that really changed, which can be fewer than the selection. Unmarking also
// stores the highest sending id in sent_reset: with sendings 3, 5 and 7 it becomes 7, and with
// none it is 0.
Result<std::int64_t> set_sent_state(CampaignDoc& doc, const records::Target& target, bool sent) {
  auto ids = selection_ids(doc, target);
  if (!ids) return std::unexpected(ids.error());
  auto sql = sent ? fmt::format(
                        "UPDATE recipients AS r SET sent_marked_at = {0}, updated_at = {0} WHERE r.id = ?1 AND NOT {1}",
                        SQL_NOW, SENT_CONDITION)
                  : fmt::format(
                        "UPDATE recipients AS r SET sent_marked_at = NULL, sent_reset = (SELECT COALESCE(MAX(id), 0) "
                        "FROM sendings), updated_at = {} WHERE r.id = ?1 AND {}",
                        SQL_NOW, SENT_CONDITION);
  auto n = update_each(doc.conn, sql, *ids, [](sqlite::Statement& st, std::int64_t id) { st.bind(1, id); });
  if (!n) return std::unexpected(campaign_file_error(n.error()));
  return *n;
}

Result<std::int64_t> refresh_block_reasons(CampaignDoc& doc, const BlockVerdict& verdict) {
  struct Change {
    std::int64_t id;
    std::optional<std::string> reason;
  };
  std::vector<Change> changes;
  {
    // The statement ends with this block, so the read is closed before the updates begin their
    // transaction.
    auto st = doc.conn.prepare("SELECT id, email_key, block_reason FROM recipients");
    if (!st) return std::unexpected(campaign_file_error(st.error()));
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(campaign_file_error(row.error()));
      if (!*row) break;
      // An empty verdict function gives no reason for any row, which clears the reasons stored so
      // far.
      auto reason = verdict ? verdict(st->text_view(1)) : std::nullopt;
      if (reason != st->opt_text(2)) changes.push_back(Change{st->int64(0), std::move(reason)});
    }
  }
  if (changes.empty()) return 0;
  // Taken before the update, which raises total_changes. A document that was clean is marked clean
  // again afterwards, while one with earlier edits keeps them pending.
  const bool was_clean = doc.conn.total_changes() == doc.clean_changes;
  auto n = update_each(doc.conn,
                       fmt::format("UPDATE recipients SET block_reason = ?1, block_seen_at = CASE WHEN ?1 IS NULL THEN "
                                   "NULL ELSE {} END WHERE id = ?2",
                                   SQL_NOW),
                       changes, [](sqlite::Statement& st, const Change& c) { st.bind(1, c.reason).bind(2, c.id); });
  if (!n) return std::unexpected(campaign_file_error(n.error()));
  if (was_clean) mark_clean(doc);
  // Runs after the commit, so an error here comes back although the new reasons are already
  // stored.
  if (view_depends_on_states(doc)) {
    if (auto r = refresh_view_ids(doc); !r) return std::unexpected(r.error());
  }
  return static_cast<std::int64_t>(changes.size());
}

// Writes every given row without comparing, so a reason that stays the same still gets a new
// block_seen_at. The clean mark and the view are not touched here.
Result<void> set_highlight_and_block(CampaignDoc& doc, const std::vector<HighlightAndBlock>& rows) {
  auto n = update_each(doc.conn,
                       fmt::format("UPDATE recipients SET highlight = ?2, block_reason = ?3, block_seen_at = CASE WHEN ?3 "
                                   "IS NULL THEN NULL ELSE {} END WHERE id = ?1",
                                   SQL_NOW),
                       rows, [](sqlite::Statement& st, const HighlightAndBlock& r) {
                         st.bind(1, r.id).bind(2, r.highlight).bind(3, r.block_reason);
                       });
  if (!n) return std::unexpected(campaign_file_error(n.error()));
  return {};
}

}  // namespace ruvarivedo::store
