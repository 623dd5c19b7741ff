/*
 * Builds the text of one SELECT that gives a row per recipient, in id order. Each row carries the
 * address, the facts a selection weighs (syntax, block, duplicate, already sent, filtered before)
 * and then the user columns passed in. Nothing is run here: the caller prepares and steps the
 * statement.
 */
#pragma once
// The recipients selection of a sending, written out by hand: the same joins and sub-queries, for
// the benchmark tools to time against.
#include <string>
#include <vector>

#include "campaign/store/recipients/columns.hpp"

inline std::string selection_sql(const std::vector<ruvarivedo::store::Column>& columns) {
  // A row is a duplicate only of a lower id with valid syntax: if 3 and 8 share a key and 3 is
  // valid, only 8 is flagged.
  std::string sql =
      "SELECT r.token, r.email, r.syntax_ok, r.block_reason IS NOT NULL, EXISTS (SELECT 1 FROM recipients d WHERE "
      "d.email_key = r.email_key AND d.id < r.id AND d.syntax_ok = 1), (r.sent_marked_at IS NOT NULL OR EXISTS "
      "(SELECT 1 FROM sending_recipients sr JOIN sendings s2 ON s2.id = sr.sending_id WHERE sr.token = r.token AND "
      "sr.result = 'ok' AND s2.kind IN ('real', 'legacy') AND s2.status <> 'cancelled' AND s2.id > "
      "COALESCE(r.sent_reset, 0))), r.highlight, r.tracking_consent, r.block_reason = 'redlist', r.token IN (SELECT "
      "sf.token FROM sending_recipients sf JOIN sendings s3 ON s3.id = sf.sending_id WHERE sf.result = 'filtered' AND "
      "s3.kind = 'real' AND s3.status NOT IN ('cancelled', 'error') AND NOT EXISTS (SELECT 1 FROM sending_recipients "
      "so JOIN sendings s4 ON s4.id = so.sending_id WHERE so.token = sf.token AND so.result = 'ok' AND s4.kind IN "
      "('real', 'legacy') AND s4.status <> 'cancelled')), r.id";
  // Eleven fixed values come first, so user columns start at index 11; a NULL cell reads as an
  // empty string.
  for (const auto& c : columns) sql += ", COALESCE(r." + ruvarivedo::store::column_sql_name(c.id) + ", '')";
  return sql + " FROM recipients r ORDER BY r.id";
}
