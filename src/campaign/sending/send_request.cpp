/*
 * Builds the JSON of a send request from the campaign file and reads the service's answer back
 * into a SendOutcome. read_request_context gathers what the requests have in common into a
 * RequestContext, and the message, options and recipient builders then work from that without
 * reading the document again. build_send_request runs the whole chain for one slice and returns a
 * single JSON value, while message_text and request_body produce the same three-part body from
 * pieces already turned into text. parse_send_response adds to the outcome it is given, so several
 * answers can be gathered in one.
 */
#include "campaign/sending/send_request.hpp"

#include <array>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/message_options.hpp"
#include "campaign/sending/batch_plan.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/message/merge_tags.hpp"
#include "campaign/store/file/settings_and_message.hpp"

namespace ruvarivedo::sending {
namespace {

using namespace std::chrono;

// Indexed by tm_mon, which counts from 0, so "janvier" has to stay first.
constexpr std::array<std::string_view, 12> month_names = {"janvier", "février", "mars",      "avril",
                                                          "mai",     "juin",    "juillet",   "août",
                                                          "septembre", "octobre", "novembre", "décembre"};

// Breaks the instant down in the process's local time zone; localtime_r fills the caller's own
// struct, where localtime would share a static one between threads.
std::tm local_tm(system_clock::time_point t) {
  std::time_t secs = system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return tm;
}

// Anything but an array gives an empty list. Each element of an array gives one entry, even when
// it is not an object or its fields are not strings, so the number of entries still matches the
// service's list.
std::vector<RecipientAnswer> answers(const json& list) {
  std::vector<RecipientAnswer> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& e : list) {
    RecipientAnswer a;
    if (e.is_object()) {
      if (auto t = e.find("Token"); t != e.end() && t->is_string()) a.token = t->get<std::string>();
      if (auto m = e.find("Email"); m != e.end() && m->is_string()) a.email = m->get<std::string>();
    }
    out.push_back(std::move(a));
  }
  return out;
}

void append(std::vector<RecipientAnswer>& to, std::vector<RecipientAnswer>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The departure instant: the departure time when it reads, else now.
sys_seconds departure_instant(const std::optional<std::string>& departure) {
  // A departure that does not parse falls through to the current time instead of failing the
  // request.
  if (departure)
    if (auto t = parse_offset_time(*departure)) return floor<seconds>(t->instant);
  return floor<seconds>(system_clock::now());
}

}  // namespace

// Each value is stored under both its French and its English merge key, so a message may use
// either. For 5 March 2025 at 09:07 local time the values are "05/03/2025", "5 mars 2025",
// "09:07", "5", "3" and "2025".
store::MergeValues send_date_values(system_clock::time_point send_date) {
  std::tm tm = local_tm(send_date);
  // The order must follow send_date_names_fr and send_date_names_en, since the loop below pairs
  // names and values by index alone.
  const std::array<std::string, 6> values = {
      fmt::format("{:02}/{:02}/{:04}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900),
      fmt::format("{} {} {}", tm.tm_mday, month_names[std::size_t(tm.tm_mon)], tm.tm_year + 1900),
      fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min),
      std::to_string(tm.tm_mday),
      std::to_string(tm.tm_mon + 1),
      std::to_string(tm.tm_year + 1900)};
  store::MergeValues out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out[store::to_merge_key(store::send_date_names_fr[i])] = values[i];
    out[store::to_merge_key(store::send_date_names_en[i])] = values[i];
  }
  return out;
}

// The first read that fails ends the function with its error, so a caller never gets a half-filled
// context.
Result<RequestContext> read_request_context(store::CampaignDoc& doc, std::string_view base_name, bool daily_limit,
                                            store::FunctionEvaluation functions) {
  RequestContext ctx;
  ctx.message = TRY(store::read_message(doc));
  ctx.options = TRY(message::read_message_options(doc.conn));
  // Labels and keys stay parallel, one of each per column in list order; build_request_recipient
  // matches a recipient's values to them by position.
  for (auto& c : TRY(store::list_columns(doc.conn))) {
    ctx.labels.push_back(std::move(c.label));
    ctx.keys.push_back(std::move(c.mergeKey));
  }
  ctx.consent_all = consent_declared_all(TRY(read_consent_setting(doc)));
  ctx.allow_duplicates = TRY(get_filters(doc)).allowDuplicates;
  ctx.tracking = TRY(read_tracking_setting(doc));
  ctx.functions = std::move(functions);
  ctx.base_name = std::string(base_name);
  ctx.daily_limit = daily_limit;
  // The options are applied to the HTML once here, and build_request_message only copies the
  // result; a campaign without HTML goes through as empty text.
  ctx.html = message::apply_message_options(ctx.options, ctx.message.html.value_or(""), ctx.base_name, daily_limit);
  return ctx;
}

Result<std::shared_ptr<const json>> build_request_message(store::CampaignDoc&, const RequestContext& ctx,
                                                          const std::optional<std::string>& departure) {
  const auto& m = ctx.message;
  json msg = {{"From", m.from_email.value_or("")}, {"FromName", m.from_name.value_or("")},
              {"Subject", m.subject.value_or("")}, {"Format", "html"},
              {"HTML", ctx.html},                  {"Text", ""}};
  // A reply-to made only of blanks counts as none, and the key is left out.
  if (m.reply_to && !base::trim_unicode_space(*m.reply_to).empty()) msg["ReplyTo"] = *m.reply_to;
  // The expiry is reckoned from the departure, not from the moment of building, so a message
  // scheduled for later does not use up its lifetime while waiting.
  if (auto expiry = message::message_expiry(ctx.options, departure_instant(departure)))
    msg["Headers"] = json::array({{{"Name", "Expires"}, {"Value", rfc2822_date(*expiry)}}});
  return std::make_shared<const json>(std::move(msg));
}

// A test is never tracked and always allows duplicates, whatever the campaign's settings say.
json build_request_options(const RequestContext& ctx, const std::string& sending_name, bool new_sending, bool test,
                           const std::optional<std::string>& departure, bool track_emails) {
  json o = {{"CampaignName", sending_name},
            {"NewSending", new_sending},
            {"TrackEmails", track_emails && !test},
            {"AllowDuplicates", test || ctx.allow_duplicates}};
  if (ctx.tracking) o["TrackingAccountId"] = ctx.tracking->accountId;
  if (departure) o["ScheduledDateTime"] = *departure;
  return o;
}

json build_request_recipient(const RequestContext& ctx, const SendRecipient& r, const store::MergeValues& dates) {
  json meta = json::object();
  // Bounded by the shorter list, so a recipient with fewer values than there are columns simply
  // lacks the last labels.
  const std::size_t n = std::min(ctx.labels.size(), r.values.size());
  for (std::size_t i = 0; i < n; ++i) meta[ctx.labels[i]] = r.values[i];
  // A column that happens to carry this label must not pass for a consent; the key is set further
  // down from the consent data.
  meta.erase("trackingConsent");
  if (!ctx.functions.tags.empty()) {
    store::MergeValues values;
    // emplace keeps the first value stored under a key, so a column whose key is already "email"
    // wins over the recipient's address added after the loop.
    for (std::size_t i = 0; i < n; ++i) values.emplace(ctx.keys[i], r.values[i]);
    values.emplace("email", r.email);
    store::ResolutionContext rc{ctx.functions.functions, r.row_id, values, dates};
    // Resolved tags are written after the columns and replace a column value of the same name.
    for (auto& [tag, value] : store::resolve_merge_tags(rc, ctx.functions.tags)) meta[tag] = std::move(value);
  }
  // The recipient's own consent value comes before the declaration made for the whole list, which
  // only fills in where there is none.
  if (r.consent) meta["trackingConsent"] = *r.consent;
  else if (ctx.consent_all) meta["trackingConsent"] = true;
  return json{{"Email", r.email}, {"Token", r.token}, {"MetaData", std::move(meta)}};
}

Result<json> build_send_request(store::CampaignDoc& doc, const std::vector<SendRecipient>& slice,
                                const std::string& sending_name, bool new_sending, bool test,
                                const std::optional<std::string>& departure, bool track_emails,
                                std::string_view base_name, bool daily_limit, store::FunctionEvaluation functions) {
  auto ctx = TRY(read_request_context(doc, base_name, daily_limit, std::move(functions)));
  auto message = TRY(build_request_message(doc, ctx, departure));
  auto send_date = system_clock::now();
  if (departure)
    if (auto t = parse_offset_time(*departure)) send_date = time_point_cast<system_clock::duration>(t->instant);
  // Computed once for the slice, so all its recipients get the same date and time even if building
  // them crosses a minute.
  auto dates = send_date_values(send_date);
  json recipients = json::array();
  for (const auto& r : slice) recipients.push_back(build_request_recipient(ctx, r, dates));
  return json{{"Options", build_request_options(ctx, sending_name, new_sending, test, departure, track_emails)},
              {"Message", *message},
              {"Recipients", std::move(recipients)}};
}

std::string message_text(const json& message, const json& attachments) {
  if (!attachments.is_array() || attachments.empty()) return message.dump();
  // "Attachments" first, then the message's keys in their own order.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["Attachments"] = attachments;
  // An "Attachments" key already in the message is skipped, so the list passed in is the one sent.
  for (const auto& [key, value] : message.items())
    if (key != "Attachments") out[key] = value;
  return out.dump();
}

// The three arguments must already be serialized JSON: they are joined as they are, with no
// escaping or checking.
std::string request_body(const std::string& message, const std::string& o, const std::string& r) {
  std::string body;
  // The fixed text around the pieces takes 37 characters, so 40 spares the string a second
  // allocation.
  body.reserve(message.size() + o.size() + r.size() + 40);
  body += "{\"Message\":";
  body += message;
  body += ",\"Options\":";
  body += o;
  body += ",\"Recipients\":";
  body += r;
  body += '}';
  return body;
}

void parse_send_response(SendOutcome& outcome, const json& answer) {
  if (!answer.is_object()) return;
  // The first id received is kept; later answers added to the same outcome do not replace it.
  if (!outcome.api_sending_id)
    if (auto id = answer.find("SendingId"); id != answer.end()) {
      // The JSON parser stores non-negative integers as unsigned, so the usual id takes the second
      // branch, where one too large for int64 is ignored instead of wrapping to a negative number.
      if (id->is_number_integer() && !id->is_number_unsigned()) outcome.api_sending_id = id->get<std::int64_t>();
      else if (id->is_number_unsigned() && id->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        outcome.api_sending_id = std::int64_t(id->get<std::uint64_t>());
    }
  if (auto ok = answer.find("OK"); ok != answer.end()) append(outcome.ok, answers(*ok));
  if (auto blocked = answer.find("Blocked"); blocked != answer.end() && blocked->is_object()) {
    if (auto inv = blocked->find("invalid"); inv != blocked->end()) append(outcome.invalid, answers(*inv));
    if (auto fil = blocked->find("filtered"); fil != blocked->end()) append(outcome.filtered, answers(*fil));
  }
}

// Written in UTC with fixed English names, as the mail date format requires, so neither the locale
// nor the local zone affects it. The epoch gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string rfc2822_date(sys_seconds instant) {
  std::time_t secs = system_clock::to_time_t(instant);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} +0000", days[std::size_t(tm.tm_wday)], tm.tm_mday,
                     months[std::size_t(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace ruvarivedo::sending
