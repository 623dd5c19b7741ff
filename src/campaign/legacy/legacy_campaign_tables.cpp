/*
 * Turns the tables of an old campaign's database into one LegacyCampaign record. There are two
 * ways in: read_campaign_tables also loads and sorts the recipients, while
 * read_campaign_tables_leaving_recipients takes just the column names and hands its caller a
 * LegacyRecipientRows to walk. Both require ADDRESSES, then share read_other_tables for the rest
 * of the record and read_recipient for decoding a row. Errors travel up through TRY, so a table
 * that fails to read ends the whole reading, while one that gives no result is passed over.
 */
#include "campaign/legacy/legacy_campaign_tables.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/legacy/legacy_package.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::legacy {

// Two rows without an id compare as equal in both directions, which the strict weak ordering of
// std::stable_sort requires. Ids 7, none, 3, none come out as 3, 7, none, none.
bool comes_before(const LegacyRecipient& a, const LegacyRecipient& b) {
  // By id, rows without one last; stable sorting keeps the table's order otherwise.
  if (!a.id) return false;
  if (!b.id) return true;
  return *a.id < *b.id;
}

namespace {

std::optional<std::string> opt_text(const LegacyRow& row, std::string_view key) {
  return legacy_value_opt_text(legacy_cell(row, key));
}
std::optional<std::int64_t> int_of(const LegacyRow& row, std::string_view key) { return legacy_value_int(legacy_cell(row, key)); }

std::string no_addresses_text() {
  return i18n::user_message("Cette base ne contient pas de liste de destinataires (table ADDRESSES).");
}

// Wraps the text in a LegacyValue so that a limit typed as text goes through the same integer
// parsing as a table cell; absent text gives no limit.
std::optional<std::int64_t> parse_limit(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  LegacyValue v;
  v.kind = LegacyValue::Kind::text;
  v.text = *text;
  return legacy_value_int(&v);
}

// One ADDRESSES row as a recipient; `keys` are the lower-cased user columns, in order.
void read_recipient(const LegacyRow& row, const std::vector<std::string>& keys, LegacyRecipient& r) {
  r.id = int_of(row, "__recipientid");
  // LegacyRecipientRows::each passes the same recipient for every row, so each field has to be
  // written or cleared here; one left alone would carry over from the row before.
  r.email.clear();
  if (const auto* e = legacy_cell(row, "e-mail")) r.email = std::string(base::trim_unicode_space(legacy_value_text(*e)));
  // Keeps values parallel to the keys, and so to the campaign's columns: a column with no cell in
  // this row gets an empty string rather than being left out.
  r.values.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto* v = legacy_cell(row, keys[i]);
    r.values[i] = v ? legacy_value_text(*v) : std::string();
  }
  r.highlight_color.reset();
  // A colour of 0 or below counts as no highlight.
  if (auto color = int_of(row, "__highlightcolor"); color && *color >= 1) r.highlight_color = color;
  r.sent = legacy_flag(row, "__sended");
  r.blacklisted = legacy_flag(row, "__blacklist");
  r.npai = legacy_flag(row, "__npai");
  r.redlisted = legacy_flag(row, "__redlist");
}

// The result has the length and order of the columns, so keys[i] finds the cell of columns[i]; the
// columns themselves keep their stored spelling for display.
std::vector<std::string> lower_keys(const std::vector<std::string>& columns) {
  std::vector<std::string> keys;
  for (const auto& name : columns) keys.push_back(store::unicode_lower(name));
  return keys;
}

std::vector<std::string> user_columns(const std::vector<std::string>& stored) {
  std::vector<std::string> out;
  for (const auto& name : stored)
    if (is_legacy_user_column(name)) out.push_back(name);
  return out;
}

// The recipients as ADDRESSES is read, row by row: the table itself is never held whole.
class RecipientReader {
 public:
  // The campaign is held by reference and must outlive the reader. Call begin before the first
  // add, since it sets the keys each row is looked up with, and finish once after the last row.
  explicit RecipientReader(LegacyCampaign& c) : c_(c) {}

  void begin(const LegacyTable& t) {
    c_.columns = user_columns(t.columns);
    keys_ = lower_keys(c_.columns);
  }

  void add(const LegacyRow& row) {
    LegacyRecipient r;
    read_recipient(row, keys_, r);
    c_.recipients.push_back(std::move(r));
  }

  void finish() { std::stable_sort(c_.recipients.begin(), c_.recipients.end(), comes_before); }

 private:
  LegacyCampaign& c_;
  std::vector<std::string> keys_;
};

void read_mailing(const LegacyTable& t, LegacyCampaign& c) {
  // The first row alone describes the message; an empty table leaves the mailing's fields unset.
  if (t.rows.empty()) return;
  const auto& row = t.rows.front();
  auto& m = c.mailing;
  m.html_type = int_of(row, "messagehtmltype");
  m.from_email = opt_text(row, "fieldfrom");
  m.from_name = opt_text(row, "fieldfromshowas");
  m.reply_to = opt_text(row, "fieldreplyto");
  m.subject = opt_text(row, "fieldsubject");
  // HTML without content is dropped here, which leaves m.html unset and lets read_other_tables
  // fall back on the package's message file.
  if (auto html = opt_text(row, "messagehtml"); html && legacy_html_has_content(*html)) m.html = std::move(html);
  m.xml = opt_text(row, "messagexml");
  c.guid = opt_text(row, "guid");
}

nlohmann::json filters_of(const LegacyRow& row) {
  nlohmann::json f = nlohmann::json::object();
  // The ticked colours count only while the colour filter itself is on; otherwise the list stays
  // empty and colorNone is false.
  const bool by_color = legacy_flag(row, "colorfilter");
  nlohmann::json colors = nlohmann::json::array();
  if (by_color)
    for (int n = 1; n <= 10; ++n)
      if (filter_color_selected(row, n)) colors.push_back(n);
  f["colors"] = colors;
  f["colorNone"] = by_color && legacy_flag(row, "colornone");
  // The key is present even without a limit: it stays null when the limit is off or its text does
  // not parse as a number.
  f["limit"] = nullptr;
  if (legacy_flag(row, "limitnbmails"))
    if (auto n = parse_limit(opt_text(row, "limitnbmailstxt"))) f["limit"] = *n;
  f["legacyField"] = nullptr;
  if (legacy_flag(row, "filterfieldactive")) {
    // Both texts are kept because the conversion builds a rule from "data" and, when it cannot,
    // shows "text" to the user.
    nlohmann::json field = nlohmann::json::object();
    auto text = opt_text(row, "filterfieldtext");
    auto data = opt_text(row, "filterfielddata");
    field["text"] = text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    field["data"] = data ? nlohmann::json(*data) : nlohmann::json(nullptr);
    f["legacyField"] = field;
  }
  return f;
}

}  // namespace

namespace {

// The tables after ADDRESSES, into `c`.
std::expected<void, std::string> read_other_tables(AccessDatabase& db, PackageFiles& files,
                                                   const MessageDecoder& decode_message, LegacyCampaign& c) {
  // The mailing comes first: the choice of images needs its xml, and the message file is used only
  // if it gave no html.
  if (auto mailings = TRY(read_legacy_table(db, "EDB_MAILINGS"))) read_mailing(*mailings, c);
  if (c.mailing.xml) {
    auto choice = select_message_images(files.referenced_images ? files.referenced_images(*c.mailing.xml)
                                                                : std::vector<LegacyImage>{},
                                        *c.mailing.xml);
    c.mailing.images = std::move(choice.images);
    c.mailing.images_left_out = choice.left_out;
  }
  // The file's bytes are moved out, so message_html must not be read again after this.
  if (!c.mailing.html && files.message_html && decode_message) {
    std::string text = decode_message(std::move(*files.message_html));
    // The view points into `text` and is copied at the end. Byte order marks go before the spaces,
    // and the loop removes several in a row.
    std::string_view view = text;
    while (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    view = base::trim_unicode_space(view);
    if (legacy_html_has_content(view)) c.mailing.html = std::string(view);
  }

  if (auto params = TRY(read_legacy_table(db, "EDB_PARAMS")); params && !params->rows.empty()) {
    const auto& row = params->rows.front();
    c.tracking_uid = opt_text(row, "trackinguidsaved");
    // The saved identifier wins; this one is read only when the saved one is absent.
    if (!c.tracking_uid) c.tracking_uid = opt_text(row, "trackinguid");
  }
  if (auto filters = TRY(read_legacy_table(db, "EDB_FILTERS")); filters && !filters->rows.empty())
    c.filters = filters_of(filters->rows.front());
  if (auto colors = TRY(read_legacy_table(db, "EDB_COLORS")))
    for (const auto& row : colors->rows) {
      auto code = int_of(row, "colorcode");
      auto label = opt_text(row, "colorlabel");
      // A colour missing its code or its label is left out, as neither is of use alone.
      if (code && label) c.colors.push_back({*code, std::move(*label)});
    }
  if (auto attachments = TRY(read_legacy_table(db, "ATTACHMENTS")))
    for (const auto& row : attachments->rows)
      if (auto a = legacy_attachment_of_row(row)) c.attachments.push_back(std::move(*a));
  if (auto functions = TRY(read_legacy_table(db, "EDB_FUNCTIONS")))
    for (const auto& row : functions->rows)
      if (auto f = legacy_function_of_row(row)) c.functions.push_back(std::move(*f));
  if (auto tests = TRY(read_legacy_table(db, "EDB_TESTSMAILS_NEW")))
    for (const auto& row : tests->rows)
      if (auto a = legacy_test_address_of_row(row)) c.test_emails.push_back(std::move(*a));
  if (auto log = TRY(read_legacy_table(db, "LOGSHISTO")))
    for (const auto& row : log->rows) {
      LegacySending s;
      s.id = int_of(row, "idenvoi");
      s.sent_at = legacy_date_text(row, "senddate");
      s.scheduled_at = legacy_date_text(row, "scheduleddate");
      s.test = legacy_flag(row, "test");
      // Missing mail and error counts become 0, but a missing sent count stays unset:
      // write_history passes it on as unknown.
      s.mail_count = int_of(row, "nbmails").value_or(0);
      s.sent_count = int_of(row, "nbenvoyes");
      s.error_count = int_of(row, "nberr").value_or(0);
      s.method = opt_text(row, "methode");
      // A batch number of 0 or below means no batch.
      if (auto batch = int_of(row, "idlot"); batch && *batch > 0) s.batch_id = batch;
      c.sending_log.push_back(std::move(s));
    }
  if (auto log = TRY(read_legacy_table(db, "LOGSHISTO_RECIPIENTS")))
    for (const auto& row : log->rows) {
      auto sending = int_of(row, "idenvoi");
      // Without a sending id the row cannot be tied to any entry of the log.
      if (!sending) continue;
      c.sending_log_recipients.push_back(
          {*sending, int_of(row, "recipientid"), opt_text(row, "email").value_or(""), legacy_flag(row, "sent")});
    }
  return {};
}

}  // namespace

std::expected<LegacyCampaign, std::string> read_campaign_tables(AccessDatabase& db, PackageFiles files,
                                                                const MessageDecoder& decode_message) {
  LegacyCampaign c;
  RecipientReader recipients(c);
  const bool addresses = TRY(stream_legacy_table(
      db, "ADDRESSES", [&](const LegacyTable& t) { recipients.begin(t); }, [&](LegacyRow& row) { recipients.add(row); }));
  if (!addresses) return std::unexpected(no_addresses_text());
  recipients.finish();
  TRY(read_other_tables(db, files, decode_message, c));
  // Taken after the last table, so that the unreadable rows of ADDRESSES are counted too.
  c.skipped_rows = db.skipped_rows();
  return c;
}

LegacyRecipientRows::LegacyRecipientRows(AccessDatabase& db, std::vector<std::string> columns, std::int64_t announced)
    : db_(db), keys_(lower_keys(columns)), announced_(announced) {}

std::expected<std::int64_t, std::string> LegacyRecipientRows::each(const std::function<void(const LegacyRecipient&)>& fn) {
  // The database's counter runs on across tables and passes, so the difference is what this pass
  // left out. With 3 before and 5 after, the result is 2.
  const std::int64_t before = db_.skipped_rows();
  // One recipient serves all rows, which spares new strings for each; `fn` must copy whatever it
  // wants to keep after it returns.
  LegacyRecipient r;
  TRY(stream_legacy_table(
      db_, "ADDRESSES", [](const LegacyTable&) {},
      [&](LegacyRow& row) {
        read_recipient(row, keys_, r);
        fn(r);
      }));
  return db_.skipped_rows() - before;
}

std::expected<void, std::string> read_campaign_tables_leaving_recipients(
    AccessDatabase& db, PackageFiles files, const MessageDecoder& decode_message,
    const std::function<void(LegacyCampaign&, LegacyRecipientRows&)>& use) {
  LegacyCampaign c;
  // Gives the column names and the announced row count without reading the recipients.
  auto shape = TRY(legacy_table_shape(db, "ADDRESSES"));
  if (!shape) return std::unexpected(no_addresses_text());
  c.columns = user_columns(shape->columns);
  TRY(read_other_tables(db, files, decode_message, c));
  // Taken before ADDRESSES is walked: each() returns that table's own count, and the conversion
  // adds the two, so no row is counted twice.
  c.skipped_rows = db.skipped_rows();
  LegacyRecipientRows rows(db, c.columns, shape->rows);
  // `use` returns nothing, so a failure inside it has to be carried out by the caller's own means;
  // success here speaks only for the tables read above.
  use(c, rows);
  return {};
}

}  // namespace ruvarivedo::legacy
