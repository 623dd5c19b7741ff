/*
 * Writes an old campaign's record into a new campaign document and gathers in a report what was
 * renamed, counted, skipped or left for the user to redo. The steps share one Working and run in a
 * fixed order: the grid yields column pairs, row ids and tokens, the sending history needs those
 * tokens, and the functions yield the new names that the message conversion needs. Recipients
 * arrive through a RecipientFeed, so a list held in memory and one read row by row take the same
 * path. A failing store call ends the conversion through TRY. Attached files are only checked on
 * disk and listed in the report.
 */
#include "campaign/legacy/legacy_conversion.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii_case.hpp"
#include "base/base64.hpp"
#include "base/regex.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/legacy/legacy_message.hpp"
#include "campaign/store/message/attachment_types.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/message/merge_functions.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/recipients/sending_tables.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::legacy {

namespace fs = std::filesystem;
using nlohmann::json;
using records::LegacyReport;

namespace {

// 1 MiB, inclusive: a file of exactly 1,048,576 bytes is still offered.
constexpr std::uintmax_t max_shared_attachment_bytes = 1'048'576;

json rule_json(const records::Rule& r) { return {{"field", r.field}, {"op", r.op}, {"value", r.value}}; }

json function_json(const records::MergeFunction& f) {
  json rules = json::array();
  for (const auto& r : f.rules) rules.push_back(rule_json(r));
  json out = {{"name", f.name}, {"rules", rules}, {"any", f.any}, {"ifTrue", f.ifTrue}, {"ifFalse", f.ifFalse}};
  // The key is written only for a condition that could not be turned into rules, so its presence
  // marks a function to redo.
  if (f.legacyCondition) out["legacyCondition"] = *f.legacyCondition;
  return out;
}

// Accepts both separators: "C:\docs\a.pdf" gives "a.pdf". A path without any is returned whole,
// and one that ends in a separator gives an empty name.
std::string file_name_part(std::string_view path) {
  const auto at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// What the steps after the insert need of each recipient: a few bytes a row, not the recipient.
struct RowFacts {
  // Means something only when has_id is set; a row without an id also holds 0 here, so 0 alone
  // proves nothing.
  std::int64_t legacy_id = 0;
  bool has_id = false;
  bool sent = false;
  std::uint8_t highlight = 0;  // 0: none
  std::uint8_t block = 0;      // index in block_reasons, 0: none
};
// The positions are the codes that facts_of stores in RowFacts::block; the two must change
// together.
constexpr const char* block_reasons[] = {nullptr, "redlist", "bounced", "unsubscribed"};

// The same order as comes_before, applied to facts: ids ascending, rows without one last and equal
// among themselves. If the two drifted apart, a streamed list would end up in another order than a
// sorted record.
bool facts_before(const RowFacts& a, const RowFacts& b) {
  if (!a.has_id) return false;
  if (!b.has_id) return true;
  return a.legacy_id < b.legacy_id;
}

// What one step leaves for the next. write_grid fills the columns, rows and tokens, write_history
// adds logged_rows, and write_functions adds the renames.
struct Working {
  // Old column name to new label. The address is there from the start because it is not among the
  // columns added from the record.
  std::vector<std::pair<std::string, std::string>> column_pairs{{"e-mail", "email"}};
  // Parallel to the record's columns, and so to each recipient's values.
  std::vector<std::int64_t> column_ids;
  // In the record's order: the new rows' ids (ascending) and their recipients' facts.
  std::vector<std::int64_t> row_ids;
  // Parallel to row_ids: facts[k] describes the row row_ids[k].
  std::vector<RowFacts> facts;
  // Only the legacy ids the sending log names, and the rows they lead to.
  std::unordered_map<std::int64_t, std::string> token_by_id;
  std::unordered_map<std::string, std::int64_t> row_by_token;
  // Rows that a logged, non-test sending reached; the summary sending leaves them out.
  std::unordered_set<std::int64_t> logged_rows;
  NamePairs function_renames;
};

// Adds to the report's counters as it goes, so it must run once for each recipient.
RowFacts facts_of(const LegacyRecipient& r, LegacyReport& report) {
  RowFacts f;
  f.has_id = r.id.has_value();
  f.legacy_id = r.id.value_or(0);
  f.sent = r.sent;
  if (r.highlight_color) {
    // Codes run from 1 to 10, so they fit the byte and leave 0 free to mean no highlight.
    if (auto code = legacy_highlight_code(*r.highlight_color)) {
      ++report.highlighted;
      f.highlight = std::uint8_t(*code);
    } else {
      ++report.unknownColors;
    }
  }
  // A row gets one block reason, the first that applies in this order. A recipient both redlisted
  // and blacklisted is stored as "redlist" and counted there alone.
  if (r.redlisted) {
    f.block = 1;
    ++report.redlist;
  } else if (r.npai) {
    f.block = 2;
    ++report.bounced;
  } else if (r.blacklisted) {
    f.block = 3;
    ++report.unsubscribed;
  }
  return f;
}

Result<void> write_grid(store::CampaignDoc& doc, const LegacyCampaign& legacy, const RecipientFeed& recipients,
                        std::string_view source, Working& w, LegacyReport& report) {
  // Step 1: the new document's default columns go; the old columns keep their own order.
  for (const auto& c : TRY(store::list_columns(doc.conn))) TRY(store::delete_column(doc, c.id));

  // Step 2.
  std::set<std::string> used_keys;
  for (const auto& stored : legacy.columns) {
    std::string base(base::trim_unicode_space(stored));
    // A blank column name still needs a label, since its cells are kept.
    if (base.empty()) base = i18n::translate_owned("Colonne");
    if (store::is_reserved_merge_key(base))
      base = i18n::user_message("{base} (ancienne colonne)", {{"base", base}});
    // Compares merge keys rather than labels, because two labels that differ on screen may share a
    // key. Three columns named "Ville" become "Ville", "Ville (2)" and "Ville (3)".
    const auto free_label = [&](const std::string& from) {
      std::string candidate = from;
      for (std::int64_t n = 2; used_keys.contains(store::to_merge_key(candidate)); ++n)
        candidate = from + " (" + std::to_string(n) + ")";
      return candidate;
    };
    std::string candidate = free_label(base);
    auto added = store::add_column(doc, candidate);
    // A name that was reserved from the outset already carries the suffix, so a refusal there is
    // not retried; it falls through to the TRY below and ends the conversion.
    if (!added && !store::is_reserved_merge_key(std::string(base::trim_unicode_space(stored)))) {
      // A label the store keeps for a column of its own (the tracking consent, say) is renamed
      // like a reserved one rather than fail the conversion.
      base = i18n::user_message("{base} (ancienne colonne)", {{"base", base}});
      candidate = free_label(base);
      added = store::add_column(doc, candidate);
    }
    const auto column = TRY(std::move(added));
    used_keys.insert(store::to_merge_key(candidate));
    // Compared with the stored name untrimmed, so a column that merely lost its outer spaces is
    // reported as renamed too.
    if (candidate != stored) report.renamed.emplace_back(stored, candidate);
    // Keeps the label the store returned, since resolve_legacy_field later looks for that exact
    // label among the document's columns.
    w.column_pairs.emplace_back(stored, column.label);
    report.columns.push_back(column.label);
    w.column_ids.push_back(column.id);
  }

  // Step 3: each recipient goes into the insert as it is read, a blank cell giving no value; only
  // its facts stay. The counts of step 4 are taken on the way.
  // The count a damaged file announces is not trusted with memory: past the cap, the rows that
  // come are taken all the same, only without having been planned for.
  constexpr std::int64_t planned_rows_cap = std::int64_t{1} << 21;
  // A negative count plans for 0 rows, and one of 5,000,000 for 2,097,152.
  const std::size_t expected = std::size_t(std::clamp<std::int64_t>(recipients.expected, 0, planned_rows_cap));
  std::vector<RowFacts> fed;
  fed.reserve(expected);
  // Reused for each row. The views point into the recipient being read, so they hold only until
  // `put` returns.
  std::vector<std::string_view> cells(w.column_ids.size());
  const store::RowFeed feed = [&](const store::PutRow& put) -> Result<void> {
    // The feed's callback cannot stop the reading; once `put` refuses a row, the remaining ones
    // are read and ignored.
    bool going = true;
    auto read = recipients.each([&](const LegacyRecipient& r) {
      if (!going) return;
      for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = i < r.values.size() && !base::trim_unicode_space(r.values[i]).empty() ? std::string_view(r.values[i])
                                                                                           : std::string_view();
      fed.push_back(facts_of(r, report));
      going = put(r.email, cells);
    });
    if (!read) return fail(std::move(read.error()));
    // Added to the count convert_legacy_campaign took from the other tables.
    report.skippedRows += *read;
    return {};
  };
  const auto ids = TRY(store::insert_streamed_rows(doc, expected, w.column_ids, std::string(source), feed));
  report.rows = std::int64_t(ids.size());
  // Facts are noted before `put` answers, so this cuts them back to the rows that were inserted
  // and keeps fed parallel to ids.
  fed.resize(ids.size());

  // The rows went in as they were read; the record's order is by legacy id. When the two differ,
  // the rows trade ids so that the document is the one the sorted record would have made.
  w.row_ids = ids;
  // From here on the smallest id is meant for the first recipient in the record's order, the next
  // for the second, and so on.
  std::sort(w.row_ids.begin(), w.row_ids.end());
  bool in_order = true;
  // Comparing neighbours is enough to tell whether the list is sorted. Equal ids do not count as
  // disorder, so duplicates alone trigger no move.
  for (std::size_t i = 1; i < fed.size() && in_order; ++i) in_order = !facts_before(fed[i], fed[i - 1]);
  if (!in_order) {
    std::vector<std::uint32_t> order(fed.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorts positions, not facts, so each one still leads back to its inserted id. Legacy ids 30,
    // 10, 20 inserted as rows 1, 2, 3 give the order 1, 2, 0 and the moves 2 to 1, 3 to 2 and 1 to
    // 3. Stability keeps rows with the same id as they were read.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return facts_before(fed[a], fed[b]); });
    std::vector<std::pair<std::int64_t, std::int64_t>> moves;
    w.facts.reserve(fed.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      // Rows already in place are left out. The old and new ids are the same set, so a target may
      // still be held by another row of the list; that is why the moves are handed over together.
      if (ids[order[k]] != w.row_ids[k]) moves.emplace_back(ids[order[k]], w.row_ids[k]);
      w.facts.push_back(fed[order[k]]);
    }
    fed = {};
    TRY(store::move_row_ids(doc, moves));
  } else {
    w.facts = std::move(fed);
  }

  // Step 4.
  std::vector<store::HighlightAndBlock> updates;
  for (std::size_t k = 0; k < w.facts.size(); ++k) {
    const RowFacts& f = w.facts[k];
    // Rows with neither mark need no update, which keeps the list short on a large grid.
    if (!f.highlight && !f.block) continue;
    store::HighlightAndBlock u{w.row_ids[k], std::nullopt, std::nullopt};
    if (f.highlight) u.highlight = f.highlight;
    if (f.block) u.block_reason = block_reasons[f.block];
    updates.push_back(std::move(u));
  }
  if (!updates.empty()) TRY(store::set_highlight_and_block(doc, updates));

  // Step 5, for the ids the sending log names (of two recipients with one id, the later wins).
  std::unordered_set<std::int64_t> named;
  for (const auto& lr : legacy.sending_log_recipients)
    if (lr.recipient_id) named.insert(*lr.recipient_id);
  // Filled in the record's order, so a later recipient with the same id overwrites the earlier
  // one.
  std::unordered_map<std::int64_t, std::int64_t> row_of_id;
  for (std::size_t k = 0; k < w.facts.size() && !named.empty(); ++k)
    if (w.facts[k].has_id && named.contains(w.facts[k].legacy_id)) row_of_id[w.facts[k].legacy_id] = w.row_ids[k];
  std::vector<std::int64_t> named_rows;
  for (const auto& [legacy_id, row] : row_of_id) named_rows.push_back(row);
  const auto tokens = TRY(store::token_of_row(doc, named_rows));
  std::size_t t = 0;
  // row_of_id does not change between the two loops, so both walk it in the same order and
  // tokens[t] belongs to the row collected at position t.
  for (const auto& [legacy_id, row] : row_of_id) {
    w.token_by_id[legacy_id] = tokens[t];
    w.row_by_token[tokens[t]] = row;
    ++t;
  }
  return {};
}

// The rows the old version marked sent that no log covers, in the record's order, read back from
// the document a page at a time.
Result<void> write_summary_sending(store::CampaignDoc& doc, Working& w, LegacyReport& report) {
  // Counted ahead because the sending needs its totals when it is created, and because no sending
  // is wanted when there is nothing to put in it.
  std::int64_t count = 0;
  for (std::size_t k = 0; k < w.facts.size(); ++k)
    if (w.facts[k].sent && !w.logged_rows.contains(w.row_ids[k])) ++count;
  if (count == 0) return {};
  store::NewSending ns;
  ns.kind = "legacy";
  ns.campaign_name = i18n::translate_owned("Envois de l'ancienne version");
  ns.status = "sent";
  ns.nb_requested = count;
  ns.nb_ok = count;
  const std::int64_t id = TRY(store::insert_sending(doc.conn, ns));
  constexpr std::size_t page = 8192;
  std::size_t k = 0;
  std::vector<store::SendingRecipient> rows;
  while (k < w.facts.size()) {
    // A page is a range of positions in row_ids. 20,000 rows are read as 8,192, then 8,192, then
    // 3,616.
    const std::size_t end = std::min(w.facts.size(), k + page);
    rows.clear();
    {
      // The inner scope ends the query before the page's rows are written.
      auto st = TRY(store::db(doc.conn.prepare("SELECT id, token, email FROM recipients WHERE id BETWEEN ?1 AND ?2 ORDER BY id")));
      st.bind(1, w.row_ids[k]).bind(2, w.row_ids[end - 1]);
      // Both the query and row_ids ascend by id, so one forward walk pairs them. An id found on
      // one side only is stepped over.
      std::size_t at = k;
      while (TRY(store::db(st.step()))) {
        const std::int64_t row = st.int64(0);
        while (at < end && w.row_ids[at] < row) ++at;
        if (at == end || w.row_ids[at] != row) continue;
        // The same test as the count above, so that the rows written agree with nb_requested.
        if (w.facts[at].sent && !w.logged_rows.contains(row)) rows.push_back({st.text(1), st.text(2), "ok"});
      }
    }
    TRY(store::insert_sending_recipients(doc.conn, id, rows));
    k = end;
  }
  ++report.sendings;
  return {};
}

// Writes one sending for each log entry, then the summary of what the log does not cover. The log
// has to come first, since it fills logged_rows, which the summary reads.
Result<void> write_history(store::CampaignDoc& doc, const LegacyCampaign& legacy, Working& w, LegacyReport& report) {
  for (const auto& s : legacy.sending_log) {
    const std::string when = s.sent_at.value_or("");
    store::NewSending ns;
    ns.kind = s.test ? "test" : "legacy";
    ns.campaign_name = i18n::user_message(s.test ? "Test du {when}" : "Envoi du {when}", {{"when", when}});
    if (s.error_count == 1)
      ns.error = i18n::user_message("{n} erreur lors de l'envoi", {{"n", i18n::format_thousands(s.error_count)}});
    else if (s.error_count >= 2)
      ns.error = i18n::user_message("{n} erreurs lors de l'envoi", {{"n", i18n::format_thousands(s.error_count)}});
    // An entry without a scheduled date counts as sent. A scheduled one counts as sent when its
    // sent count is known and not 0; with 0 or no count it stays "scheduled".
    ns.status = !s.scheduled_at ? "sent" : (s.sent_count && *s.sent_count != 0 ? "sent" : "scheduled");
    ns.requested_at = when;
    ns.scheduled_for = s.scheduled_at;
    ns.nb_requested = s.mail_count;
    ns.nb_ok = s.sent_count;
    // Keeps the old id and method, as null when missing, since the new sending has an id of its
    // own.
    ns.snapshot = json{{"legacy", {{"id", s.id ? json(*s.id) : json(nullptr)}, {"method", s.method ? json(*s.method) : json(nullptr)}}}};
    const std::int64_t id = TRY(store::insert_sending(doc.conn, ns));
    // Only real sendings are tied to their batch; a test keeps none even if the log gives one.
    if (!s.test && s.batch_id) {
      auto st = TRY(store::db(doc.conn.prepare("UPDATE sendings SET api_sending_id = ?2 WHERE id = ?1")));
      st.bind(1, id).bind(2, std::to_string(*s.batch_id));
      TRY(store::db(st.run()));
    }
    ++report.sendings;
    std::vector<store::SendingRecipient> rows;
    if (s.id)
      for (const auto& lr : legacy.sending_log_recipients) {
        if (lr.sending_id != *s.id) continue;
        // write_grid fills token_by_id and row_by_token together, so a token found here has a row
        // in the second map. Only a successful recipient of a real sending marks that row as
        // logged; a test leaves it for the summary.
        std::string token;
        if (lr.recipient_id)
          if (auto it = w.token_by_id.find(*lr.recipient_id); it != w.token_by_id.end()) token = it->second;
        // A fresh token stands for a recipient the list no longer has: it matches no row.
        if (token.empty()) token = store::new_token();
        else if (lr.sent && !s.test) w.logged_rows.insert(w.row_by_token.at(token));
        rows.push_back({token, lr.email, lr.sent ? "ok" : "invalid"});
      }
    TRY(store::insert_sending_recipients(doc.conn, id, rows));
  }

  // Step 6b.
  TRY(write_summary_sending(doc, w, report));

  // Step 7: only a row the log names can count as sent without the old version's mark (the
  // summary holds marked rows only); resetting any other is a change of nothing.
  records::TargetIds not_sent;
  // These are rows the log may have marked as sent although the old version did not; its own mark
  // decides.
  for (std::size_t k = 0; k < w.facts.size(); ++k)
    if (!w.facts[k].sent && w.facts[k].has_id && w.token_by_id.contains(w.facts[k].legacy_id))
      not_sent.ids.push_back(w.row_ids[k]);
  if (!not_sent.ids.empty()) TRY(store::set_sent_state(doc, records::Target(not_sent), false));
  // Counted after the reset, so the report gives the state the document ends up with.
  report.alreadySent = TRY(store::count_sent_rows(doc.conn));
  return {};
}

Result<void> write_functions(store::CampaignDoc& doc, const LegacyCampaign& legacy, Working& w, LegacyReport& report,
                             const std::vector<store::Column>& columns, const FieldResolver& resolve) {
  // Works in two passes: every function gets its final name first, then the result texts are
  // converted. A text may mention a function that comes later in the list, so the renames must be
  // complete by then.
  std::vector<records::MergeFunction> converted;
  std::set<std::string> taken_keys;
  for (const auto& f : legacy.functions) {
    std::string base(base::trim_unicode_space(f.name));
    // These characters become spaces and the ends are trimmed again: "{Prix}" gives "Prix".
    for (char& c : base)
      if (c == ':' || c == '{' || c == '}') c = ' ';
    base = std::string(base::trim_unicode_space(base));
    std::string candidate = base;
    // The cleaned name is tried as it is, then with suffixes: "Prix", "Prix (fonction)", "Prix
    // (fonction 3)". A name must pass the store's check against the columns and differ by merge
    // key from those already taken.
    for (int n = 1;; ) {
      if (n > 50) break;
      if (store::check_function_name(candidate, columns) && !taken_keys.contains(store::to_merge_key(candidate))) break;
      ++n;
      candidate = n == 2 ? i18n::user_message("{base} (fonction)", {{"base", base}})
                         : i18n::user_message("{base} (fonction {n})", {{"base", base}, {"n", std::to_string(n)}});
    }
    taken_keys.insert(store::to_merge_key(candidate));
    // Keyed by the old name as texts may mention it, before the cleaning, and recorded even when
    // the name did not change.
    w.function_renames.emplace_back(std::string(base::trim_unicode_space(f.name)), candidate);
    auto cond = convert_legacy_filter(f.sql, resolve);
    // The function is kept all the same, with no rules and its old condition as text, so that the
    // user can rebuild it.
    if (!cond) report.functionsToRedo.push_back(candidate);
    converted.push_back(records::MergeFunction{
        .name = candidate,
        .rules = cond ? std::move(cond->rules) : std::vector<records::Rule>{},
        .any = cond && cond->any,
        .ifTrue = f.result_ok,
        .ifFalse = f.result_err,
        .legacyCondition = cond ? std::nullopt : std::optional<std::string>(f.sql)});
  }
  json array = json::array();
  for (auto& mf : converted) {
    // The names in these texts follow the renamed columns and functions, as in the message itself.
    mf.ifTrue = convert_legacy_message(mf.ifTrue, w.column_pairs, w.function_renames).text;
    mf.ifFalse = convert_legacy_message(mf.ifFalse, w.column_pairs, w.function_renames).text;
    array.push_back(function_json(mf));
  }
  report.functions = std::int64_t(converted.size());
  if (!converted.empty()) TRY(store::set_setting(doc, "functions", array));
  return {};
}

Result<void> write_message_and_settings(store::CampaignDoc& doc, const LegacyCampaign& legacy, Working& w,
                                        LegacyReport& report, const FieldResolver& resolve) {
  const auto& m = legacy.mailing;
  store::MessageRow row;
  row.from_email = m.from_email;
  row.from_name = m.from_name;
  row.reply_to = m.reply_to;
  // Needs the renames of write_functions, so this step must run after it.
  if (m.html) {
    auto c = convert_legacy_message(*m.html, w.column_pairs, w.function_renames);
    row.html = std::move(c.text);
    report.unconvertedFields = std::move(c.unconverted);
  }
  if (m.subject) {
    auto c = convert_legacy_message(*m.subject, w.column_pairs, w.function_renames);
    row.subject = std::move(c.text);
    report.unconvertedFields.insert(report.unconvertedFields.end(), c.unconverted.begin(), c.unconverted.end());
  }
  // The same field may be unknown in both the body and the subject. Sorting puts equal names side
  // by side, which std::unique needs to leave each one once.
  std::sort(report.unconvertedFields.begin(), report.unconvertedFields.end());
  report.unconvertedFields.erase(std::unique(report.unconvertedFields.begin(), report.unconvertedFields.end()),
                                 report.unconvertedFields.end());
  TRY(store::write_message(doc, row));
  report.message = m.html.has_value();
  report.messageNeedsEditor = m.xml.has_value();
  // The editor's design is stored as it was rather than converted, and its presence sets
  // messageNeedsEditor.
  if (m.xml) {
    TRY(store::set_setting(doc, "legacyMessage",
                           json{{"htmlType", m.html_type ? json(*m.html_type) : json(nullptr)}, {"xml", *m.xml}}));
    if (!m.images.empty()) {
      json images = json::object();
      // The bytes are encoded because a JSON string holds text. Images with the same name share a
      // key, so the last one stays.
      for (const auto& img : m.images) images[img.name] = base::base64_encode(img.bytes);
      TRY(store::set_setting(doc, "legacyImages", images));
    }
    report.messageImages = std::int64_t(m.images.size());
    report.messageImagesSkipped = m.images_left_out;
  }

  // Step 10.
  if (legacy.tracking_uid)
    TRY(store::set_setting(doc, "tracking", json{{"accountId", *legacy.tracking_uid}, {"caption", ""}}));

  // Step 11.
  if (legacy.filters) {
    // The record is const and the filters may change below, so the work is done on a copy.
    json copy = *legacy.filters;
    const json* field = copy.contains("legacyField") ? &copy["legacyField"] : nullptr;
    if (field && field->is_object() && field->contains("data") && (*field)["data"].is_string()) {
      // A converted condition replaces legacyField with "rules". `field` points into the copy, so
      // the erase comes after its last use. When nothing converts, legacyField stays and its text
      // is reported instead.
      if (auto rule = legacy_condition_to_rule((*field)["data"].get<std::string>(), resolve)) {
        copy["rules"] = json::array({rule_json(*rule)});
        copy.erase("legacyField");
      } else if (field->contains("text") && (*field)["text"].is_string()) {
        report.filterToRedo = (*field)["text"].get<std::string>();
      }
    }
    TRY(store::set_setting(doc, "filters", copy));
  }

  // Step 12.
  for (const auto& c : legacy.colors)
    if (auto code = legacy_highlight_code(c.code)) TRY(store::set_highlight_label(doc, *code, c.label));

  // Step 13.
  TRY(store::add_test_addresses(doc.conn, legacy.test_emails));
  report.testAddresses = std::int64_t(legacy.test_emails.size());
  return {};
}

// The files the old campaign attached are only offered: they come from this computer and are
// attached once the user agrees, through the attachments' own checks.
void offer_attachments(const LegacyCampaign& legacy, LegacyReport& report) {
  // Personal files wait until the shared ones are settled, because one is offered only when no
  // shared file is.
  std::vector<const LegacyAttachment*> personal;
  const auto skipped = [&](std::string_view french, const std::string& name, const std::string& p) {
    report.attachmentsSkipped.push_back(i18n::user_message(french, {{"name", name}, {"p", p}}));
  };
  for (const auto& a : legacy.attachments) {
    const std::string name = file_name_part(a.path);
    if (a.personal) {
      personal.push_back(&a);
      continue;
    }
    const std::string p(base::trim_unicode_space(a.path));
    // Also turns away relative paths: "\\srv\a.pdf" and "docs\a.pdf" are both refused here.
    if (!is_drive_path(p)) {
      skipped("« {name} » : chemin réseau ou incomplet, non repris ({p}).", name, p);
      continue;
    }
    // Judged from the name, before the disk is touched.
    if (!store::is_accepted_attachment_ext(name)) {
      skipped("« {name} » : type de fichier non accepté en pièce jointe.", name, p);
      continue;
    }
    std::error_code ec;
    const fs::path file(p);
    // The overloads with an error code report a missing file or drive through `ec` instead of
    // throwing, so one bad path does not end the conversion.
    const auto status = fs::status(file, ec);
    if (ec || !fs::is_regular_file(status)) {
      skipped("« {name} » : introuvable sur ce poste ({p}).", name, p);
      continue;
    }
    const auto size = fs::file_size(file, ec);
    if (ec) {
      skipped("« {name} » : introuvable sur ce poste ({p}).", name, p);
      continue;
    }
    if (size > max_shared_attachment_bytes) {
      skipped("« {name} » : trop lourd (1 Mo au plus par pièce jointe).", name, p);
      continue;
    }
    // Opening the file shows whether it can be read, which its size and type do not; the stream
    // closes at once.
    if (!std::ifstream(file, std::ios::binary)) {
      skipped("« {name} » : illisible ({p}).", name, p);
      continue;
    }
    report.attachmentsOffered.push_back(p);
  }
  for (std::size_t i = 0; i < personal.size(); ++i) {
    const std::string name = file_name_part(personal[i]->path);
    // One personal file is the limit, so the first in the table's order is considered and the
    // later ones are listed as skipped.
    if (i >= 1) {
      skipped("« {name} » : pièce jointe personnalisée non reprise (un seul fichier par destinataire).", name, "");
    } else if (!report.attachmentsOffered.empty()) {
      skipped("« {name} » : pièce jointe personnalisée non reprise (elle ne se combine pas avec les pièces jointes communes).",
              name, "");
    } else {
      report.personalAttachmentOffered = personal_pattern_to_merge_tags(personal[i]->path);
    }
  }
}

}  // namespace

// Matches exact values only: 25856 gives 10, while 25857 gives nothing and counts as an unknown
// colour in facts_of.
std::optional<std::int64_t> legacy_highlight_code(std::int64_t color) {
  static const std::map<std::int64_t, std::int64_t> table = {
      {16241537, 1}, {10744319, 2}, {9356287, 3}, {11968255, 4}, {10870691, 5},
      {13454795, 6}, {14145497, 7}, {2237183, 8}, {9265411, 9},  {25856, 10}};
  auto it = table.find(color);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Goes from the old name to the new label, then from the label to the column's SQL name. Letter
// case is ignored for ASCII only. The first pair that matches decides, so a label missing from the
// columns gives no result rather than a try at a later pair.
std::optional<std::string> resolve_legacy_field(const std::vector<std::pair<std::string, std::string>>& column_pairs,
                                                const std::vector<store::Column>& columns, std::string_view name) {
  if (base::equal_ignoring_ascii_case(name, "e-mail")) return "email";
  for (const auto& [legacy_name, label] : column_pairs) {
    if (!base::equal_ignoring_ascii_case(legacy_name, name)) continue;
    for (const auto& c : columns)
      if (c.label == label) return store::column_sql_name(c.id);
    return std::nullopt;
  }
  return std::nullopt;
}

// Reads what follows the marker as field, operator and value. "x||*||Ville||101||Paris" becomes an
// "equals" rule on the column for Ville with the value "Paris". A missing marker, unknown operator
// or unresolved field gives no rule.
std::optional<records::Rule> legacy_condition_to_rule(std::string_view text, const FieldResolver& resolve) {
  const auto marker = text.find("||*||");
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(marker + 5);
  const auto first = rest.find("||");
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view field = base::trim_unicode_space(rest.substr(0, first));
  rest = rest.substr(first + 2);
  const auto second = rest.find("||");
  const std::string_view op = base::trim_unicode_space(second == std::string_view::npos ? rest : rest.substr(0, second));
  // Everything after the second separator is the value, untrimmed and with any further "||" left
  // in. Without that separator the value is empty.
  const std::string value(second == std::string_view::npos ? std::string_view() : rest.substr(second + 2));
  // A rule holds its value as plain text and would compare against these very characters, so no
  // rule is made.
  if (value == "=Now()") return std::nullopt;
  // The flag tells whether the operator uses a value; "empty" and "not_empty" drop it. std::less<>
  // allows the lookup by string_view without building a string.
  static const std::map<std::string, std::pair<const char*, bool>, std::less<>> ops = {
      {"101", {"equals", true}},    {"001", {"equals", true}},       {"102", {"not_equals", true}},
      {"002", {"not_equals", true}}, {"103", {"contains", true}},    {"104", {"not_contains", true}},
      {"105", {"starts", true}},    {"106", {"ends", true}},         {"107", {"empty", false}},
      {"108", {"not_empty", false}}};
  auto it = ops.find(op);
  if (it == ops.end()) return std::nullopt;
  auto key = resolve(field);
  if (!key) return std::nullopt;
  return records::Rule{*key, it->second.first, it->second.second ? value : std::string()};
}

// "C:\a" and "c:/a" pass. "C:a" does not, as it depends on the drive's current folder. The size
// test comes first so that path[2] can be read.
bool is_drive_path(std::string_view path) {
  if (path.size() < 3) return false;
  const char letter = path[0];
  const bool ascii_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return ascii_letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// "D:\pdf\[Nom].pdf" becomes "D:\pdf\{{Nom}}.pdf". An empty "[]" stays as it is, and in "[a[b]]"
// only the inner pair is replaced.
std::string personal_pattern_to_merge_tags(std::string_view path) {
  static const base::Regex bracket = base::Regex::fixed(R"(\[([^\[\]]+)\])");
  const std::string_view text = base::trim_unicode_space(path);
  base::Matcher m(bracket);
  std::string out;
  std::size_t from = 0;
  // `at` is where the next search starts and `from` is where the text not yet copied begins; the
  // part after the last match is appended after the loop.
  for (std::size_t at = 0; m.find(text, at); at = m.next_start()) {
    out.append(text.substr(from, m.begin() - from));
    out += "{{" + std::string(m.group(1)) + "}}";
    from = m.end();
  }
  out.append(text.substr(from));
  return out;
}

Result<LegacyReport> convert_legacy_campaign(store::CampaignDoc& doc, const LegacyCampaign& legacy, std::string_view source) {
  // Presents the recipients already in memory as a feed. It reports 0 skipped rows because
  // legacy.skipped_rows already includes those of ADDRESSES.
  const RecipientFeed held{std::int64_t(legacy.recipients.size()),
                           [&](const std::function<void(const LegacyRecipient&)>& fn) -> std::expected<std::int64_t, std::string> {
                             for (const auto& r : legacy.recipients) fn(r);
                             return 0;
                           }};
  return convert_legacy_campaign(doc, legacy, held, source);
}

Result<LegacyReport> convert_legacy_campaign(store::CampaignDoc& doc, const LegacyCampaign& legacy,
                                             const RecipientFeed& recipients, std::string_view source) {
  LegacyReport report;
  report.skippedRows = legacy.skipped_rows;
  Working w;
  TRY(write_grid(doc, legacy, recipients, source, w, report));
  TRY(write_history(doc, legacy, w, report));
  // Read after write_grid, which replaced the default columns; an earlier list would lack the ids
  // that fields resolve to.
  const auto columns = TRY(store::list_columns(doc.conn));
  const FieldResolver resolve = [&](std::string_view name) { return resolve_legacy_field(w.column_pairs, columns, name); };
  TRY(write_functions(doc, legacy, w, report, columns, resolve));
  TRY(write_message_and_settings(doc, legacy, w, report, resolve));
  offer_attachments(legacy, report);
  // Step 15.
  TRY(store::set_meta(doc, "legacy_source", source));
  if (legacy.guid) TRY(store::set_meta(doc, "legacy_guid", *legacy.guid));
  // Step 16.
  const auto counts = TRY(store::count_recipients_by_state(doc.conn));
  report.invalid = counts.invalid;
  report.duplicate = counts.duplicate;
  // Comes after the steps that insert, renumber or mark recipients, so the view is built from
  // their final state.
  TRY(store::refresh_view_ids(doc));
  return report;
}

}  // namespace ruvarivedo::legacy
