/*
 * Turns the open campaign into a sending that is ready to post, or into the sentence that refuses
 * it. The main path first gathers the recipients into a sealed list while the document may be
 * saved alongside. It then checks per-recipient files, plans the batches, tests the expiry, and
 * freezes the message, filters and consent counts in a snapshot. Only then does it open a
 * transaction, insert one pending row per batch and describe each request as a range of the list.
 * The helpers at the end take a batch with a slice of recipients already read, and produce the
 * tokens and JSON text for one request.
 */
#include "campaign/sending/preparation.hpp"

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "account/crypto.hpp"
#include "base/try.hpp"
#include "campaign/cloud/transfers.hpp"
#include "campaign/message/attachments.hpp"
#include "campaign/message/message_options.hpp"
#include "campaign/sending/batch_plan.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/unrecorded_results.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/recipients/sending_tables.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/display_zone.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::sending {
namespace {

using store::CampaignDoc;
using namespace std::chrono;

CmdError refusal(std::string_view french, const i18n::Placeholders& args = {}) { return cmd_error(french, args); }

// The failure lines joined for the message: the first three.
std::string first_three(const std::vector<std::string>& lines, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < 3; ++i) out += (i ? std::string(sep) : "") + lines[i];
  return out;
}

// Builds the JSON record stored with each batch's history row. The consent figures come from the
// finished list, so they count exactly the recipients of this sending. The HTML is kept as a hash
// only, and an unset field becomes null, which stays distinct from an empty text.
json snapshot_of(const store::MessageRow& m, const Filters& filters, const store::ConsentSettings& consent,
                 const SendList& recipients, const std::optional<Batches>& batches) {
  const std::uint64_t yes = recipients.consent_yes(), no = recipients.consent_no(),
                      unknown = recipients.consent_unknown();
  const bool all = consent_declared_all(consent);
  auto opt = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
  json s = {{"from", opt(m.from_email)},
            {"fromName", opt(m.from_name)},
            {"subject", opt(m.subject)},
            {"filters", json(filters)},
            {"consent", {{"declaredAll", all}, {"textVersion", all ? json(1) : json(nullptr)}, {"yes", yes}, {"no", no},
                         {"unknown", unknown}}},
            {"htmlSha256", m.html ? json(html_sha256_hex(*m.html)) : json(nullptr)}};
  // The key is absent, not null, when the caller passes no batches, which it does for a plan of a
  // single slot.
  if (batches) s["batches"] = json(*batches);
  return s;
}

// Compares instants, not texts: a slot at 10:00+02:00 is 08:00 UTC and so comes before one at
// 09:30Z. Slots without a time are passed over, and a plan with none gives no value, which the
// caller replaces with the current time.
std::optional<sys_seconds> latest_batch_time(const std::vector<BatchSlot>& plan) {
  std::optional<sys_seconds> latest;
  for (const auto& b : plan)
    if (b.at)
      if (auto t = parse_offset_time(*b.at)) {
        auto s = floor<seconds>(t->instant);
        if (!latest || s > *latest) latest = s;
      }
  return latest;
}

}  // namespace

std::string send_time_stamp() {
  return i18n::format_in_display_zone(system_clock::now(), sending_stamp_pattern);
}

std::string html_sha256_hex(std::string_view text) {
  std::string digest = account::sha256(text), out;
  out.reserve(64);
  // The loop variable must be unsigned: where plain char is signed, a byte such as 0xE9 would be
  // formatted as a negative number. The two-digit padding keeps byte 10 as "0a", so the 32 bytes
  // of the digest always give 64 characters.
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

// Every test recipient shows the sample's row and values but has a token of its own, so their
// results can be told apart. Consent is left unrecorded, whatever the sample has.
std::vector<SendRecipient> make_test_recipients(const std::vector<std::string>& addresses, const SendRecipient& sample) {
  std::vector<SendRecipient> out;
  for (const auto& a : addresses) out.push_back(SendRecipient{sample.row_id, store::new_token(), a, sample.values, {}});
  return out;
}

// The first recipient of the list, whatever its state: a test made once everyone was sent still
// shows the values of a real recipient, as the send page says it does.
Result<SendRecipient> first_list_recipient(CampaignDoc& doc, const std::vector<store::Column>& columns) {
  std::string sql = "SELECT r.id";
  // The values are read back by position, column i at index 1 + i, so the select list must follow
  // the order of `columns`. A missing value is read as an empty text.
  for (const auto& c : columns) sql += ", COALESCE(r." + store::column_sql_name(c.id) + ", '')";
  sql += " FROM recipients r ORDER BY r.id LIMIT 1";
  auto st = TRY(store::db(doc.conn.prepare(sql)));
  SendRecipient sample;
  auto row = TRY(store::db(st.step()));
  // An empty list is not an error: the sample gets one blank value per column and no row id, so
  // the values still line up with the columns.
  if (!row) {
    sample.values.assign(columns.size(), "");
    return sample;
  }
  sample.row_id = st.int64(0);
  for (std::size_t i = 0; i < columns.size(); ++i) sample.values.push_back(st.text(1 + int(i)));
  return sample;
}

Result<PreparedSending> prepare_sending(CampaignDoc& doc, const PrepareInput& in) {
  // 3, 4. Selection and the one-file-per-recipient setting. The chosen recipients go straight
  // into the sending's own list file, as they are now: later edits do not change what is sent.
  Filters filters;
  std::optional<std::string> personal;
  std::vector<store::Column> columns;
  std::vector<std::string> labels;
  SendList recipients;
  std::optional<std::string> latest_mark;
  // Runs exactly once, from one of the two branches below, and fills the variables captured by
  // reference. They may be used only after its result has been checked.
  auto choose = [&]() -> Result<void> {
    // 2. Blockers.
    auto blockers = TRY(presend_blockers(doc));
    if (!blockers.empty()) {
      std::string joined;
      for (const auto& b : blockers) joined += (joined.empty() ? "" : " ") + b;
      return std::unexpected(CmdError{joined});
    }
    filters = TRY(get_filters(doc));
    personal = TRY(store::get_personal_attachment(doc.conn));
    columns = TRY(store::list_columns(doc.conn));
    for (const auto& c : columns) labels.push_back(c.label);
    recipients = TRY(SendList::create(columns.size()));
    if (!in.test)
      latest_mark = TRY(select_send_recipients_to(doc, filters, [&](const SendRecipient& r) {
                      return recipients.add(r);
                    })).latest_mark;
    // 5. Test recipients.
    if (in.test) {
      auto tests = TRY(list_test_addresses(doc));
      if (tests.empty()) return std::unexpected(refusal("Ajoutez au moins une adresse de test."));
      if (!personal) {
        // The pass cannot be stopped early without an error, so it runs to its end and only the
        // first recipient kept by the filters is copied. When the filters keep nobody, the first
        // row of the list serves instead.
        std::optional<SendRecipient> first;
        TRY(select_send_recipients_to(doc, filters, [&](const SendRecipient& r) -> Result<void> {
          if (!first) first = r;
          return {};
        }));
        SendRecipient sample = first ? std::move(*first) : TRY(first_list_recipient(doc, columns));
        for (const auto& t : make_test_recipients(tests, sample)) TRY(recipients.add(t));
      } else {
        // With a file per recipient, a test address needs its own row, since the file name is made
        // from that row's values. Every address is looked up before refusing, so that one message
        // names all the missing ones.
        std::vector<SendRecipient> found;
        std::vector<std::string> missing;
        for (const auto& a : tests) {
          auto row = TRY(store::personal_field_values(doc.conn, a));
          if (row) found.push_back(SendRecipient{row->id, store::new_token(), a, row->cells, {}});
          else missing.push_back(a);
        }
        if (!missing.empty()) {
          std::string list;
          for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
          return std::unexpected(refusal(
              "Avec un fichier par destinataire, les adresses de test doivent être dans la liste (chacune reçoit son "
              "propre fichier) : {emails}.",
              {{"emails", list}}));
        }
        for (const auto& r : found) TRY(recipients.add(r));
      }
    }
    return recipients.seal();
  };
  // 1. Save on send: the file is written beside the reading of the recipients, which writes
  // nothing to the document; a failed save is told before anything the reading found.
  Result<void> read;
  // The save beside the reading needs a document that has both unsaved changes and a path. Without
  // a path, the cloud save is tried if access was given, and the reading follows.
  if (in.save_on_send && store::is_dirty(doc) && doc.path) {
    TRY(store::save_document_beside(doc, [&] { read = choose(); }));
  } else {
    if (in.save_on_send && store::is_dirty(doc) && in.api) cloud::log_cloud_autosave(*in.api, doc);
    read = choose();
  }
  TRY(std::move(read));
  // 6.
  if (recipients.empty()) return std::unexpected(refusal("Aucun destinataire à envoyer avec les filtres actuels."));
  // 7. One file per recipient.
  std::vector<std::string> files;
  std::vector<SendRecipient> chosen;  // with a file each: 2,000 at most
  if (personal) {
    if (!TRY(message::list_attachments(doc.conn)).empty())
      return std::unexpected(refusal(
          "Un fichier par destinataire ne se combine pas avec d'autres pièces jointes : retirez les pièces jointes "
          "communes."));
    // Checked before the list is read into memory, which bounds both `chosen` and the number of
    // files opened below.
    if (recipients.size() > max_personal_recipients)
      return std::unexpected(refusal(
          "{n} destinataires retenus : avec un fichier par destinataire, un envoi en compte {max} au plus. Filtrez la "
          "liste (Envoi, « Filtres ») et faites plusieurs envois.",
          {{"n", std::to_string(recipients.size())}, {"max", std::to_string(max_personal_recipients)}}));
    TRY(store::check_personal_path(*personal, labels));
    TRY(store::check_personal_confirmed(doc, *personal));
    chosen = TRY(recipients.read(0, recipients.size()));
    std::vector<std::string> failures;
    // `files` must stay parallel to `chosen`, because the requests pair them by index. A recipient
    // that fails adds no path and would shift the later ones, but any failure refuses the whole
    // sending before the pairs are used.
    for (const auto& r : chosen) {
      auto path = store::personal_file_name(*personal, labels, r.email, r.values);
      if (!path) {
        failures.push_back(r.email + " : " + path.error());
        continue;
      }
      // The content is read only to prove that it can be, then dropped; the path alone is kept.
      if (auto file = store::read_personal_file(*path); !file) {
        failures.push_back(r.email + " : " + file.error());
        continue;
      }
      files.push_back(*path);
    }
    if (!failures.empty()) {
      auto n = std::int64_t(failures.size());
      // The count covers all the failures while the list stops at three: five unusable files give
      // "5" and three lines.
      return std::unexpected(refusal(
          n == 1 ? "Envoi impossible : {n} destinataire sans fichier utilisable ({list}). Voir la checklist."
                 : "Envoi impossible : {n} destinataires sans fichier utilisable ({list}). Voir la checklist.",
          {{"n", i18n::format_thousands(n)}, {"list", first_three(failures, " ; ")}}));
    }
  }
  // 8, 9. Batches and plan.
  const Batches batches = in.test ? Batches{false, 2000, 60} : TRY(read_batches_setting(doc));
  // A test ignores the requested schedule and the campaign's batch setting. The result holds
  // either the plan or a sentence explaining why there is none.
  auto planned = plan_batches(batches, recipients.size(), in.test ? std::nullopt : in.scheduled_at, local_now());
  if (auto* message = std::get_if<std::string>(&planned)) return std::unexpected(CmdError{*message});
  auto plan = std::get<std::vector<BatchSlot>>(std::move(planned));
  // 10. Sending name.
  const std::string base = campaign_base_name(doc);
  const std::string name = in.test ? campaign_name_with_suffix("Test - " + base, send_time_stamp())
                                   : TRY(tracking_campaign_name(doc, base));
  // 11, 12. Message, options, expiry.
  auto message = TRY(store::read_message(doc));
  auto options = TRY(message::read_message_options(doc.conn));
  // The last departure decides: with batches at 09:00 and 10:00, an expiry at 09:30 is refused, as
  // is one at exactly 10:00. Tests skip this check.
  if (!in.test && options.expiresAt)
    if (auto expiry = message::parse_rfc3339(*options.expiresAt)) {
      auto departure = latest_batch_time(plan).value_or(floor<seconds>(system_clock::now()));
      if (*expiry <= departure)
        return std::unexpected(refusal(
            "La date d'expiration du message (Options du message) est antérieure à son départ : changez-la ou "
            "retirez-la."));
    }
  // 13, 14. Merge functions, consent and snapshot.
  auto functions = TRY(store::evaluate_functions(doc.conn, message.subject.value_or("") + " " + message.html.value_or(""),
                                                 std::nullopt));
  auto consent = TRY(read_consent_setting(doc));
  const bool several = plan.size() > 1;
  // Made once, before any row is inserted, so that all the batches of a sending record the same
  // state.
  const std::string snapshot =
      snapshot_of(message, filters, consent, recipients, several ? std::optional<Batches>(batches) : std::nullopt).dump();
  auto ctx = TRY(read_request_context(doc, base, in.daily_limit, std::move(functions)));
  // 15, 16. The rows and the requests, in one transaction: a failure leaves no pending row behind.
  // After every mark the file holds, so that a stopped sending's recovery tells its marks from these.
  const std::string requested_at = in.test ? store::now_utc_string() : sending_start_after(latest_mark);
  PreparedSending out;
  auto tx = TRY(store::db(store::sqlite::Transaction::begin(doc.conn)));
  std::map<std::string, std::shared_ptr<const json>> messages;  // one per departure with its own expiry header
  std::size_t next = 0;
  for (std::size_t b = 0; b < plan.size(); ++b) {
    const auto& slot = plan[b];
    PreparedBatch batch;
    batch.scheduled_for = slot.at;
    store::NewSending row{in.test ? "test" : "real", name, "pending", requested_at, slot.at,
                          std::int64_t(slot.count), 0, std::nullopt, std::nullopt};
    row.snapshot = json::parse(snapshot);
    batch.sending_id = TRY(store::insert_sending(doc.conn, row));
    if (several) TRY(set_sending_batch(doc, batch.sending_id, std::int64_t(b + 1), std::int64_t(plan.size())));
    auto message_obj = TRY(build_request_message(doc, ctx, slot.at));
    std::string key = message_obj->dump();
    // Messages are compared by their full JSON text. Batches whose message comes out identical
    // share one object, and a different text gets an entry of its own.
    auto [it, fresh] = messages.try_emplace(std::move(key), message_obj);
    // The date values follow the departure, not the preparation: a batch planned for tomorrow
    // shows tomorrow's date in its merged fields.
    auto send_date = system_clock::now();
    if (slot.at)
      if (auto t = parse_offset_time(*slot.at)) send_date = time_point_cast<system_clock::duration>(t->instant);
    batch.dates = send_date_values(send_date);
    const std::size_t end = next + slot.count;
    // A slot of 4,500 recipients gives requests of 2,000, 2,000 and 500; the next slot then starts
    // at index 4,500.
    for (std::size_t i = next; i < end; i += slice_size) {
      SendRequest req;
      req.message = it->second;
      // The flag `i == next` is true only for the first request of each batch.
      req.options = build_request_options(ctx, name, i == next, in.test, slot.at, filters.trackEmails).dump();
      // An index into the whole list, not into the batch.
      req.first = i;
      req.count = std::min(end, i + slice_size) - i;
      // Recipients that carry their own file are completed at posting time from their JSON
      // values (2,000 at most); the others are written out only when their request leaves.
      if (personal) {
        req.recipients = json::array();
        // One entry per request, so `file_slices` and `requests` share their indexes within the
        // batch.
        auto& file_slice = batch.file_slices.emplace_back();
        for (std::size_t j = i; j < i + req.count; ++j) {
          req.recipients.push_back(build_request_recipient(ctx, chosen[j], batch.dates));
          file_slice.push_back(files[j]);
        }
      }
      batch.requests.push_back(std::move(req));
    }
    next = end;
    out.batches.push_back(std::move(batch));
  }
  // 17.
  out.work_db_path = store::work_db_path_text(doc);
  // Moved only now: the loop above still builds from `ctx`, and the snapshot and plan needed the
  // list.
  out.recipients = std::move(recipients);
  out.context = std::move(ctx);
  // Loaded before the commit, so a failure here also discards the pending rows.
  out.attachments = TRY(message::load_attachments_data(doc.conn));
  TRY(store::db(tx.commit()));
  return out;
}

// Keeps the order of the slice, so token j belongs to recipient j of the text built from the same
// slice.
std::vector<std::string> request_tokens(const std::vector<SendRecipient>& slice) {
  std::vector<std::string> tokens;
  tokens.reserve(slice.size());
  for (const auto& r : slice) tokens.push_back(r.token);
  return tokens;
}

// `batch` must be the one the slice was cut from, since its dates go into every recipient. An
// empty slice gives "[]".
std::string request_recipients_text(const PreparedSending& prep, const PreparedBatch& batch,
                                    const std::vector<SendRecipient>& slice) {
  // Written recipient by recipient: only one recipient's JSON values exist at a time.
  std::string text = "[";
  for (std::size_t j = 0; j < slice.size(); ++j) {
    if (j) text += ',';
    text += build_request_recipient(prep.context, slice[j], batch.dates).dump();
  }
  text += ']';
  return text;
}

}  // namespace ruvarivedo::sending
