#pragma once
// The SQL that defines a recipient's derived state and whether it counts as sent. States are
// never stored: every read computes them from the row and the recorded sendings.
#include <string_view>

namespace ruvarivedo::store {

// id and state of every row; the window form of ROW_STATE_CASE (they must stay equivalent).
inline constexpr std::string_view STATE_QUERY =
    "SELECT rr.id AS id, CASE WHEN rr.syntax_ok = 0 THEN 'invalid' WHEN rr.block_reason IS NOT NULL THEN "
    "rr.block_reason WHEN rr.token IN (SELECT sf.token FROM sending_recipients sf JOIN sendings s3 ON s3.id = "
    "sf.sending_id WHERE sf.result = 'filtered' AND s3.kind = 'real' AND s3.status NOT IN ('cancelled', 'error') AND "
    "NOT EXISTS (SELECT 1 FROM sending_recipients so JOIN sendings s4 ON s4.id = so.sending_id WHERE so.token = "
    "sf.token AND so.result = 'ok' AND s4.kind IN ('real', 'legacy') AND s4.status <> 'cancelled')) THEN 'filtered' "
    "WHEN ROW_NUMBER() OVER (PARTITION BY rr.email_key, rr.syntax_ok ORDER BY rr.id) > 1 THEN 'duplicate' ELSE 'ok' "
    "END AS state FROM recipients rr";

// The state of one row aliased r. Its filtered rule looks up the row's own token: a page of rows
// costs a few index probes, never the building of the whole set of filtered tokens.
inline constexpr std::string_view ROW_STATE_CASE =
    "CASE WHEN r.syntax_ok = 0 THEN 'invalid' WHEN r.block_reason IS NOT NULL THEN r.block_reason WHEN EXISTS "
    "(SELECT 1 FROM sending_recipients sf JOIN sendings s3 ON s3.id = sf.sending_id WHERE sf.token = r.token AND "
    "sf.result = 'filtered' AND s3.kind = 'real' AND s3.status NOT IN ('cancelled', 'error') AND NOT EXISTS (SELECT 1 "
    "FROM sending_recipients so JOIN sendings s4 ON s4.id = so.sending_id WHERE so.token = sf.token AND so.result = "
    "'ok' AND s4.kind IN ('real', 'legacy') AND s4.status <> 'cancelled')) THEN 'filtered' WHEN EXISTS (SELECT 1 FROM "
    "recipients d WHERE d.email_key = r.email_key AND d.id < r.id AND d.syntax_ok = 1) THEN 'duplicate' ELSE 'ok' END";

// What the states of every row are computed from, in one scan in id order: the duplicate rule is
// applied while reading (a key met before on a row with the same syntax_ok), the filtered rule is
// a lookup in the tokens of FILTERED_TOKENS_QUERY, the same set as STATE_QUERY's.
inline constexpr std::string_view STATE_INPUTS_QUERY =
    "SELECT rr.id, rr.syntax_ok, rr.block_reason, rr.email_key, rr.token FROM recipients rr NOT INDEXED ORDER BY rr.id";

inline constexpr std::string_view FILTERED_TOKENS_QUERY =
    "SELECT sf.token FROM sending_recipients sf JOIN sendings s3 ON s3.id = sf.sending_id WHERE sf.result = 'filtered' "
    "AND s3.kind = 'real' AND s3.status NOT IN ('cancelled', 'error') AND NOT EXISTS (SELECT 1 FROM "
    "sending_recipients so JOIN sendings s4 ON s4.id = so.sending_id WHERE so.token = sf.token AND so.result = 'ok' "
    "AND s4.kind IN ('real', 'legacy') AND s4.status <> 'cancelled')";

// A row aliased r counts as sent: a mark, or an ok result of a real or legacy sending made after
// its last reset. Test sendings never count.
inline constexpr std::string_view SENT_CONDITION =
    "(r.sent_marked_at IS NOT NULL OR EXISTS (SELECT 1 FROM sending_recipients sr JOIN sendings s2 ON s2.id = "
    "sr.sending_id WHERE sr.token = r.token AND sr.result = 'ok' AND s2.kind IN ('real', 'legacy') AND s2.status <> "
    "'cancelled' AND s2.id > COALESCE(r.sent_reset, 0)))";

// The later of the mark and the latest counted sending's date; NULL when neither exists.
inline constexpr std::string_view SENT_AT_EXPRESSION =
    "(SELECT COALESCE(MAX(r.sent_marked_at, MAX(COALESCE(s2.scheduled_for, s2.requested_at))), r.sent_marked_at, "
    "MAX(COALESCE(s2.scheduled_for, s2.requested_at))) FROM sending_recipients sr JOIN sendings s2 ON s2.id = "
    "sr.sending_id WHERE sr.token = r.token AND sr.result = 'ok' AND s2.kind IN ('real', 'legacy') AND s2.status <> "
    "'cancelled' AND s2.id > COALESCE(r.sent_reset, 0))";

// The results SENT_AT_EXPRESSION reads, for all rows at once: the token, the sending and the
// sending's date, for every result that can count (the reset is the reader's to apply).
inline constexpr std::string_view COUNTED_RESULTS_QUERY =
    "SELECT sr.token, s2.id, COALESCE(s2.scheduled_for, s2.requested_at) FROM sending_recipients sr JOIN sendings s2 "
    "ON s2.id = sr.sending_id WHERE sr.result = 'ok' AND s2.kind IN ('real', 'legacy') AND s2.status <> 'cancelled'";

inline constexpr std::string_view SQL_NOW = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

}  // namespace ruvarivedo::store
