#include "campaign/sending/send_loop.hpp"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "account/access_token.hpp"
#include "account/api_client.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/sender_checks.hpp"
#include "campaign/cloud/transfers.hpp"
#include "campaign/sending/account_answers.hpp"
#include "campaign/sending/answer_log.hpp"
#include "campaign/sending/batch_matching.hpp"
#include "campaign/sending/file_to_itself.hpp"
#include "campaign/sending/flight_marks.hpp"
#include "campaign/sending/preparation.hpp"
#include "campaign/sending/second_look.hpp"
#include "campaign/sending/sent_here.hpp"
#include "campaign/sending/unrecorded_results.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/doc_lock.hpp"
#include "campaign/store/file/log_copy.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/options.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

constexpr std::size_t group_limit = 8'388'608;  // characters of B64Content in one request

std::string count_text(std::uint64_t n) { return i18n::format_thousands(std::int64_t(n)); }
bool singular(std::uint64_t n) { return i18n::is_singular(std::int64_t(n)); }

std::string after_accepted(std::uint64_t accepted, const std::string& e) {
  return i18n::user_message(singular(accepted) ? "Envoi interrompu après {n} destinataire accepté : {e}"
                                               : "Envoi interrompu après {n} destinataires acceptés : {e}",
                            {{"n", count_text(accepted)}, {"e", e}});
}

// The failure that stops a sending, told with how far it got once any answer came back.
std::string stopped_by(std::uint64_t earlier_ok, const SendOutcome& outcome, const std::string& e) {
  const std::uint64_t accepted = earlier_ok + outcome.ok_count();
  return accepted != 0 || outcome.invalid_count() != 0 || outcome.filtered_count() != 0 ? after_accepted(accepted, e) : e;
}

// The answer of an accepted request is an object whose `OK` is a list; anything else (an empty
// object, an array, a page of a proxy that read as JSON) tells nothing of what the server did.
bool send_answer_readable(const json& answer) {
  if (!answer.is_object()) return false;
  auto ok = answer.find("OK");
  if (ok == answer.end() || !ok->is_array()) return false;
  auto blocked = answer.find("Blocked");
  return blocked == answer.end() || blocked->is_object() || blocked->is_null();
}

// A job handed to a lane; dropping it waits for it once it runs, so that what it reads outlives it.
template <class R>
class Handed {
 public:
  Handed() = default;
  explicit Handed(std::future<R> f) : f_(std::move(f)) {}
  Handed(Handed&&) = default;
  Handed& operator=(Handed&& o) {
    settle();
    f_ = std::move(o.f_);
    return *this;
  }
  ~Handed() { settle(); }
  bool valid() const { return f_.valid(); }
  R get() { return f_.get(); }

 private:
  // A job that never got a thread runs only when asked for.
  void settle() {
    if (f_.valid() && f_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) f_.wait();
  }
  std::future<R> f_;
};

// One thread kept for the whole sending, running its jobs in turn: a thread started per request
// would leave the allocator an arena of its own each time, which the process keeps. Ended and
// joined when the lane goes, whatever ends the sending; a job not yet begun then never runs.
class Lane {
 public:
  Lane() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: each job runs when its result is asked for.
    }
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
  ~Lane() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard g(m_);
      ended_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  template <class F>
  Handed<std::invoke_result_t<F&>> give(F work) {
    using R = std::invoke_result_t<F&>;
    if (!thread_.joinable()) return Handed<R>(std::async(std::launch::deferred, std::move(work)));
    std::packaged_task<R()> task(std::move(work));
    Handed<R> handed(task.get_future());
    {
      std::lock_guard g(m_);
      jobs_.emplace_back(std::move(task));
    }
    cv_.notify_one();
    return handed;
  }

 private:
  void run() {
    std::unique_lock l(m_);
    for (;;) {
      cv_.wait(l, [&] { return ended_ || !jobs_.empty(); });
      if (ended_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      l.unlock();
      job();
      job = nullptr;  // what the job holds goes on this thread, before the next one is taken
      l.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> jobs_;
  bool ended_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

struct Posting {
  const account::ApiAccess& api;
  const store::DocState& state;
  const PreparedSending& prep;
  const SendControl& control;
  Lane& poster;
  std::int64_t sending_id = 0;
  bool test = false;
  std::uint64_t earlier_ok = 0;
  bool id_on_disk = false;  // the batch's service id, once an answer gave it, is in its row
};

// Runs `work` on the open campaign when it is still the one the sending was prepared on.
template <class Work>
void on_same_campaign(const Posting& p, Work&& work) {
  auto l = store::lock_open_doc(p.state);
  if (l && store::work_db_path_text(*l->doc()) == p.prep.work_db_path) work(*l->doc());
}

// Whether the service holds a request the loop got no usable answer for, asked with `token`.
// The service's sending an earlier accepted request of the batch opened.
std::optional<Joined> joined_of(const SendOutcome& outcome) {
  if (!outcome.api_sending_id) return std::nullopt;
  return Joined{std::to_string(*outcome.api_sending_id), outcome.ok_count()};
}

RequestOnService look_up(const Posting& p, const std::string& token, const std::string& left_at,
                         const std::optional<Joined>& joined) {
  UnansweredBatch batch;
  std::vector<std::string> known;
  bool read = false;
  on_same_campaign(p, [&](store::CampaignDoc& doc) {
    auto st = doc.conn.prepare("SELECT campaign_name, scheduled_for FROM sendings WHERE id = ?1");
    if (!st) return;
    st->bind(1, p.sending_id);
    if (auto row = st->step(); !row || !*row) return;
    batch = {p.sending_id, st->text(0), st->opt_text(1), left_at};
    // Neither its parent's sendings nor other campaigns' of the same name made here are this request.
    auto ids = service_ids_known(doc);
    if (!ids) return;
    known = std::move(*ids);
    read = true;
  });
  if (!read) return {};
  account::ApiAccess access = p.api;
  access.token = token;
  return find_request_on_service(access, batch, known, joined);
}

// What happened to a request the service holds although its answer was a failure (an HTTP error
// `status`, or no readable answer: `unanswered`, why), or that it was found to hold before it was
// posted again (neither): one account of it.
std::string held_notice(const std::string& id, std::uint64_t n, long status, const std::optional<std::string>& unanswered) {
  const bool one = singular(n);
  const char* text =
      status >= 300 ? (one ? "Le service a reçu cette demande (envoi {id}), bien qu'il ait répondu par une erreur (HTTP "
                             "{status}) : son destinataire est marqué « envoyé » et ne sera pas contacté de nouveau."
                           : "Le service a reçu cette demande (envoi {id}), bien qu'il ait répondu par une erreur (HTTP "
                             "{status}) : ses {n} destinataires sont marqués « envoyé » et ne seront pas contactés de "
                             "nouveau.")
      : unanswered ? (one ? "Le service a reçu cette demande (envoi {id}), sans en donner de réponse lisible ({e}) : "
                            "son destinataire est marqué « envoyé » et ne sera pas contacté de nouveau."
                          : "Le service a reçu cette demande (envoi {id}), sans en donner de réponse lisible ({e}) : "
                            "ses {n} destinataires sont marqués « envoyé » et ne seront pas contactés de nouveau.")
                   : (one ? "Le service a reçu cette demande (envoi {id}) : son destinataire est marqué « envoyé » et ne "
                            "sera pas contacté de nouveau."
                          : "Le service a reçu cette demande (envoi {id}) : ses {n} destinataires sont marqués « envoyé » "
                            "et ne seront pas contactés de nouveau.");
  return i18n::user_message(text, {{"id", id},
                                   {"n", count_text(n)},
                                   {"status", std::to_string(status)},
                                   {"e", unanswered.value_or(std::string())}});
}

using Answer = std::expected<json, account::ReauthFailure>;

// A request that has left: its flight marks were on the disk first, and its answer comes on the
// posting lane, so that the answer before it can be written meanwhile.
struct Flight {
  std::string stamp;
  // Set by the posting thread when a 401 made it ask the service; read once the answer is in.
  std::shared_ptr<std::optional<RequestOnService>> before_repost = std::make_shared<std::optional<RequestOnService>>();
  Handed<Answer> answer{};
};

// Writes, in one synced commit, the marks of `keys` stamped `stamp` (none: no marks) and the
// batch's service id once an answer gave it and it is not in the batch's row yet, so that a
// scheduled batch stays cancellable whatever happens next.
Result<void> write_marks(Posting& p, const FlightKeys* keys, const std::string& stamp, const SendOutcome& outcome) {
  const bool id_due = outcome.api_sending_id && !p.id_on_disk;
  if (!keys && !id_due) return {};
  Result<void> written;
  on_same_campaign(p, [&](store::CampaignDoc& doc) {
    written = [&]() -> Result<void> {
      auto tx = TRY(store::db(store::sqlite::Transaction::begin(doc.conn)));
      if (id_due)
        TRY(store::db(doc.conn.run("UPDATE sendings SET api_sending_id = ?2 WHERE id = ?1 AND api_sending_id IS NULL",
                                   p.sending_id, std::to_string(*outcome.api_sending_id))));
      if (keys) TRY(set_flight_marks(doc, *keys, stamp, true));
      TRY(store::db(tx.commit()));
      p.id_on_disk = p.id_on_disk || id_due;
      return {};
    }();
  });
  return written;
}

// Marks the request's recipients sent on the disk, then posts it. Only this thread writes the
// campaign: the posting thread merely reads it after a 401. Without its marks, a request whose
// answer could not be recorded either would leave its recipients to be sent again: it is not
// posted, and the sending stops with the reason. `marked` is the stamp of marks already on the
// disk, written while the request before it travelled.
std::optional<Flight> take_off(Posting& p, const std::string& body, const FlightKeys& keys, SendOutcome& outcome,
                               const std::optional<std::string>& marked = std::nullopt) {
  Flight f{marked.value_or(store::now_utc_string())};
  if (!p.test)
    if (auto r = write_marks(p, marked ? nullptr : &keys, f.stamp, outcome); !r) {
      outcome.error = stopped_by(p.earlier_ok, outcome, r.error().message);
      return std::nullopt;
    }
  // A 401 may come from a gateway that forwarded the request: it is posted again only when the
  // service does not hold it. The service keeps no trace of a test to ask for: a test is posted
  // again only after the service's own refusal of the token.
  auto post = [&p, &body, stamp = f.stamp, joined = joined_of(outcome), seen = f.before_repost] {
    auto settle_first = [&](const std::string& token, bool own_refusal) {
      if (p.test) return own_refusal;
      *seen = look_up(p, token, stamp, joined);
      return (*seen)->state == OnService::absent;
    };
    return account::api_post_text_reauth(p.api, "/send", body, settle_first);
  };
  f.answer = p.poster.give(post);
  return f;
}

// An accepted request whose answer is not yet in the log: its recipients' keys and the stamp of
// their marks.
struct Answered {
  FlightKeys keys;
  std::string stamp;
};

// The answer's rows go to the batch's log (answer_log.hpp); rows a failed append left wait in the
// outcome, written with the next ones or by the batch's final record, their marks kept.
void log_answered(Posting& p, const Answered& a, SendOutcome& outcome) {
  on_same_campaign(p, [&](store::CampaignDoc& doc) { (void)log_answer(doc, p.sending_id, outcome, a.keys, a.stamp, !p.test); });
}

// Marks the recipients of a request that is to leave next; the stamp of the marks, or none when
// they could not be written (the request is then marked as it leaves, or not posted).
std::optional<std::string> mark_ahead(Posting& p, const FlightKeys& keys, const SendOutcome& outcome) {
  std::string stamp = store::now_utc_string();
  if (!write_marks(p, &keys, stamp, outcome)) return std::nullopt;
  return stamp;
}

// Lifts the marks of a request that never left.
void unmark_unposted(Posting& p, const FlightKeys& keys, const std::string& stamp) {
  on_same_campaign(p, [&](store::CampaignDoc& doc) { (void)set_flight_marks(doc, keys, stamp, false); });
}

// Writes the batch's logged answers into its results. A batch's whole results (`aside`) are pages
// all through the results' indexes and the list: their commit leaves them in the log, unsynced,
// which a copy of the document's own then syncs and folds back into the file while the sending
// ends and after it (log_copy.hpp), instead of the commit waiting for that. Until then a stop of
// the machine may take the results back with their lifts, in one piece: their people stay marked
// as the synced marks left them, and the recovery of unrecorded results asks the service.
void fold_log(Posting& p, const SendOutcome& outcome, bool aside = false) {
  on_same_campaign(p, [&](store::CampaignDoc& doc) {
    std::optional<std::int64_t> pages, sync;
    if (aside && !doc.work_path.empty()) {
      pages = doc.conn.query_int64("PRAGMA wal_autocheckpoint").value_or(std::nullopt);
      sync = doc.conn.query_int64("PRAGMA synchronous").value_or(std::nullopt);
      if (!pages || !sync || !doc.conn.exec("PRAGMA wal_autocheckpoint = 0; PRAGMA synchronous = NORMAL")) pages.reset();
    }
    if (auto r = fold_answer_log(doc, p.sending_id, outcome); !r)
      options::log_line("résultats de l'envoi non écrits : " + r.error().message);
    if (!pages) return;
    // One copy at a time: the one before, cut short, leaves the rest of its log to this one.
    doc.log_copy.reset();
    doc.log_copy = store::LogCopy::start(doc.work_path);
    (void)doc.conn.exec(fmt::format("PRAGMA wal_autocheckpoint = {}; PRAGMA synchronous = {}", *pages, *sync));
  });
}

// Takes the answer of `f`; an accepted request counts in the outcome and the progress (its answer
// is not yet written: record), any other stops the batch with its reason.
bool land(Posting& p, Flight& f, Answer answer, std::size_t count, const FlightKeys& keys, SendOutcome& outcome) {
  const std::string& stamp = f.stamp;
  const std::optional<RequestOnService>& before_repost = *f.before_repost;
  if (answer && !send_answer_readable(*answer))
    answer = std::unexpected(account::ReauthFailure{cmd_error("Réponse inattendue"), true});
  if (answer) {
    SendOutcome last;
    parse_send_response(last, *answer);
    outcome.add(std::move(last));
    p.control.progress([&](records::SendProgress& s) {
      s.done += count;
      s.ok = p.earlier_ok + outcome.ok_count();
    });
    return true;
  }
  auto failure = answer.error();
  std::string e = is_auth_retry(failure.error) ? i18n::user_message("Votre session a expiré : reconnectez-vous.")
                                               : failure.error.message;
  const std::string answer_text = e;
  // Refused by a status a gateway could have written, or left unanswered: settled with the service
  // before anything is posted again.
  std::optional<RequestOnService> found;
  bool held = false, held_before_repost = false;
  if (!p.test && (failure.may_have_reached || failure.status != 0)) {
    held_before_repost = before_repost && before_repost->state != OnService::absent;
    found = held_before_repost ? before_repost
                               : look_up(p, account::call_token_provider(false).value_or(p.api.token.value_or("")),
                                         stamp, joined_of(outcome));
    held = found->state == OnService::held;
    held_before_repost = held_before_repost && held;
    if (held) {
      std::int64_t id = 0;
      std::from_chars(found->id.data(), found->id.data() + found->id.size(), id);
      if (!outcome.api_sending_id && id) outcome.api_sending_id = id;
      outcome.unconfirmed = true;
    } else if (found->state == OnService::unknown) {
      // Nobody can say: the request counts as one that may have reached the service.
      failure.may_have_reached = true;
    }
  }
  // A refusal the service did not word itself may come from a gateway that forwarded the test.
  if (p.test && !failure.own_refusal && (failure.status != 0 || is_auth_retry(failure.error))) {
    if (is_auth_retry(failure.error) && failure.may_have_reached)
      e = i18n::user_message("L'API a refusé la demande {path} (HTTP {status})",
                             {{"path", std::string("/send")}, {"status", std::to_string(failure.status)}});
    failure.may_have_reached = true;
  }
  if (failure.may_have_reached && p.test) {
    // A test marks nobody: the advice about marks and "Marquer…" belongs to real sendings.
    e = i18n::user_message("Le serveur n'a pas confirmé l'envoi du test ({e}) : il est peut-être parti. Vérifiez les "
                           "boîtes des adresses de test avant de le renvoyer.",
                           {{"e", e}});
  } else if (failure.may_have_reached && !held_before_repost) {
    outcome.unconfirmed = true;
    // A real request's recipients keep the marks set before it left: they count as sent.
    const auto n = std::uint64_t(count);
    e = i18n::user_message(
        singular(n)
            ? "Le serveur n'a pas confirmé l'envoi à {n} destinataire ({e}) : le message est peut-être parti. Pour ne "
              "pas le contacter deux fois, ce destinataire est marqué « envoyé ». Vérifiez l'historique des envois de "
              "votre espace en ligne ; si rien n'est parti, marquez-le comme non envoyé (Marquer…) avant de relancer."
            : "Le serveur n'a pas confirmé l'envoi à {n} destinataires ({e}) : le message est peut-être parti. Pour "
              "ne pas les contacter deux fois, ces destinataires sont marqués « envoyé ». Vérifiez l'historique des "
              "envois de votre espace en ligne ; si rien n'est parti, marquez-les comme non envoyés (Marquer…) avant "
              "de relancer.",
        {{"n", count_text(n)}, {"e", e}});
  } else if (!p.test && !held) {
    on_same_campaign(p, [&](store::CampaignDoc& doc) { (void)set_flight_marks(doc, keys, stamp, false); });
  }
  // Its recipients stay marked with no result: the results count them apart, as unconfirmed.
  if (!p.test && (held || failure.may_have_reached))
    on_same_campaign(p, [&](store::CampaignDoc& doc) {
      (void)keep_unconfirmed(doc, p.sending_id, keys.tokens);
    });
  // Held by the service, the request is told once as what it is: received, its answer aside
  // (after a 401 the service was asked instead of posting again: no answer to name).
  if (held)
    e = held_before_repost ? held_notice(found->id, count, 0, std::nullopt)
                           : held_notice(found->id, count, failure.status, std::optional<std::string>(answer_text));
  outcome.error = stopped_by(p.earlier_ok, outcome, e);
  return false;
}

// One request in series: marked, posted, answered and recorded before anything else happens.
bool post_sending_chunks(Posting& p, const std::string& body, std::size_t count, const std::vector<std::string>& tokens,
                         SendOutcome& outcome) {
  const FlightKeys keys = flight_keys(tokens);
  std::optional<Flight> f = take_off(p, body, keys, outcome);
  if (!f || !land(p, *f, f->answer.get(), count, keys, outcome)) return false;
  // Nothing tells the recovery what a request of personal files reached: written at once.
  log_answered(p, Answered{keys, f->stamp}, outcome);
  fold_log(p, outcome);
  return true;
}

json credit_check_items(const PreparedSending& prep) {
  json items = json::array();
  for (const auto& b : prep.batches) {
    std::uint64_t n = 0;
    for (const auto& r : b.requests) n += r.count;
    json item = {{"NbMails", n}};
    if (b.scheduled_for) item["ScheduledDateTime"] = *b.scheduled_for;
    items.push_back(std::move(item));
  }
  return items;
}

Result<void> delete_rows(const store::DocState& state, const PreparedSending& prep) {
  auto l = TRY(store::lock_open_doc(state));
  for (const auto& b : prep.batches) TRY(delete_sending(*l.doc(), b.sending_id));
  return {};
}

// Posts one request whose recipients each carry their own file.
bool post_personal(Posting& p, const SendRequest& req, const std::vector<std::string>& tokens,
                   const std::vector<std::string>& files, bool grouped, bool scheduled, SendOutcome& outcome) {
  const std::string bare = req.message->dump();
  const json request_options = json::parse(req.options);
  const bool new_sending = request_options.value("NewSending", false) == true;
  bool posted = false;
  json pending = json::array();
  std::vector<std::string> pending_tokens;
  std::size_t pending_total = 0;
  auto post = [&](json recipients, std::vector<std::string> toks, const std::string& message) {
    json options = request_options;
    options["NewSending"] = new_sending && !posted;
    posted = true;
    return post_sending_chunks(p, request_body(message, options.dump(), recipients.dump()), recipients.size(), toks,
                               outcome);
  };
  auto post_pending = [&]() {
    if (pending.empty()) return true;
    json r = std::move(pending);
    auto t = std::move(pending_tokens);
    pending = json::array();
    pending_tokens.clear();
    pending_total = 0;
    return post(std::move(r), std::move(t), bare);
  };
  auto cancel = [&]() {
    outcome.error = interruption_message(p.earlier_ok + outcome.ok_count(), scheduled, p.test);
    outcome.cancelled = true;
    return false;
  };
  for (std::size_t i = 0; i < req.recipients.size(); ++i) {
    if (p.control.cancel_requested()) return cancel();
    json recipient = req.recipients[i];
    auto file = i < files.size() ? store::read_personal_file(files[i])
                                 : std::expected<nlohmann::ordered_json, std::string>(
                                       std::unexpected(std::string(i18n::translate("fichier introuvable"))));
    if (!file) {
      if (!post_pending()) return false;
      std::string e = recipient.value("Email", "") + " : " + file.error();
      const std::uint64_t accepted = p.earlier_ok + outcome.ok_count();
      outcome.error = accepted ? after_accepted(accepted, e) : e;
      return false;
    }
    json object = json::parse(file->dump());
    const std::size_t size = object.value("B64Content", std::string()).size();
    const std::string token = i < tokens.size() ? tokens[i] : recipient.value("Token", "");
    if (grouped) {
      if (!pending.empty() && pending_total + size >= group_limit + 1) {
        if (!post_pending()) return false;
        if (p.control.cancel_requested()) return cancel();
      }
      recipient["Attachments"] = json::array({std::move(object)});
      pending.push_back(std::move(recipient));
      pending_tokens.push_back(token);
      pending_total += size;
    } else {
      std::string message = message_text(*req.message, json::array({std::move(object)}));
      if (!post(json::array({std::move(recipient)}), {token}, message)) return false;
    }
  }
  return post_pending();
}


// The reply-to address the message names, when it reads as one, must be among the account's
// senders.
Result<void> check_reply_to_sender(const store::DocState& state, const account::ApiAccess& api) {
  std::optional<std::string> reply_to;
  {
    auto l = TRY(store::lock_open_doc(state));
    auto m = TRY(store::read_message(*l.doc()));
    if (m.reply_to) {
      std::string t(base::trim_unicode_space(*m.reply_to));
      if (!t.empty() && !store::check_email_syntax(t)) reply_to = t;
    }
  }
  if (!reply_to) return {};
  auto senders = account::api_get(api, "/senders");
  if (!senders) {
    if (is_auth_retry(senders.error())) return std::unexpected(senders.error());
    return std::unexpected(cmd_error("Expéditeurs autorisés non vérifiés : {e}", {{"e", senders.error().message}}));
  }
  if (auto refused = message::check_reply_to_authorized(*senders, *reply_to)) return std::unexpected(CmdError{*refused});
  return {};
}

// Tells the progress the size of the plan; whether any of its batches carries personal files.
bool announce_plan(const PreparedSending& prep, const SendControl& control) {
  std::uint64_t total = 0;
  bool scheduled = false, personal = false;
  for (const auto& b : prep.batches) {
    for (const auto& r : b.requests) total += r.count;
    scheduled = scheduled || b.scheduled_for.has_value();
    personal = personal || !b.file_slices.empty();
  }
  control.progress([&](records::SendProgress& s) {
    s.total = total;
    s.batches = prep.batches.size();
    s.scheduled = scheduled;
  });
  return personal;
}

// Several batches, or a real sending with personal files, are first checked against the account's
// credit; a refusal deletes the batch rows the preparation wrote.
Result<void> check_credit(const store::DocState& state, const account::ApiAccess& api, const PreparedSending& prep,
                          bool test, bool personal, const SendControl& control) {
  if (!(prep.batches.size() >= 2 || (!test && personal))) return {};
  control.progress([](records::SendProgress& s) { s.phase = "check"; });
  auto checked = account::api_post_json(api, "/send/check", credit_check_items(prep));
  std::optional<CmdError> refused;
  if (!checked) {
    refused = is_auth_retry(checked.error())
                  ? checked.error()
                  : cmd_error("Vérification du crédit impossible : {e}", {{"e", checked.error().message}});
  } else if (!(checked->is_object() && checked->value("CanSend", json(false)) == json(true))) {
    std::string code;
    if (checked->is_object())
      if (auto r = checked->find("Reason"); r != checked->end() && r->is_string()) code = r->get<std::string>();
    std::string reason = message::api_refusal_text(code);
    std::optional<std::int64_t> failed;
    if (checked->is_object())
      if (auto f = checked->find("FailedIndex"); f != checked->end() && f->is_number_integer() && f->get<std::int64_t>() >= 0)
        failed = f->get<std::int64_t>();
    refused = failed ? cmd_error("Envoi par tranches impossible (tranche {batch}) : {reason}.",
                                 {{"batch", std::to_string(*failed + 1)}, {"reason", reason}})
                     : cmd_error("Envoi par tranches impossible : {reason}.", {{"reason", reason}});
  }
  if (refused) {
    TRY(delete_rows(state, prep));
    return std::unexpected(std::move(*refused));
  }
  return {};
}

// The log's settings the sending changes, as they were before it.
struct LogSettings {
  std::optional<std::int64_t> checkpoint_pages;
  std::optional<std::int64_t> sync_level;
};

// Each commit syncs the log while the sending runs, so that what was marked in flight or recorded
// as answered is on the disk before the next request leaves, whatever happens to the machine; the
// log is copied back at the sending's own bound (sending_checkpoint_pages), except after a batch's
// results, whose copy is left for after (fold_log). Both settings go back when the sending ends
// (restore_log_settings).
LogSettings raise_log_durability(const store::DocState& state, const PreparedSending& prep) {
  LogSettings kept;
  auto l = store::lock_open_doc(state);
  if (l && store::work_db_path_text(*l->doc()) == prep.work_db_path) {
    auto& conn = l->doc()->conn;
    kept.checkpoint_pages = conn.query_int64("PRAGMA wal_autocheckpoint").value_or(std::nullopt);
    kept.sync_level = conn.query_int64("PRAGMA synchronous").value_or(std::nullopt);
    if (kept.checkpoint_pages && kept.sync_level && conn.exec("PRAGMA synchronous = FULL"))
      (void)conn.exec(fmt::format("PRAGMA wal_autocheckpoint = {}", sending_checkpoint_pages));
  }
  return kept;
}

void restore_log_settings(store::CampaignDoc& doc, const PreparedSending& prep, const LogSettings& kept) {
  if (kept.checkpoint_pages && kept.sync_level && store::work_db_path_text(doc) == prep.work_db_path) {
    (void)doc.conn.exec(fmt::format("PRAGMA wal_autocheckpoint = {}", *kept.checkpoint_pages));
    (void)doc.conn.exec(fmt::format("PRAGMA synchronous = {}", *kept.sync_level));
  }
}

// A request's body is made from the sending's own list while the request before it is in
// flight: the campaign is written by this thread only.
struct ReadyRequest {
  Result<std::vector<SendRecipient>> slice;
  std::string body;
  FlightKeys keys;
};

// One batch's requests in turn. While one travels, the next is made on the maker lane and marked
// sent on the disk, and the answer before it is logged: once its answer is in, the next leaves at
// once. A process stopped at any moment leaves the requests since the batch began marked, at
// most the two after the last answer among them without having been answered.
class BatchRun {
 public:
  BatchRun(const Posting& p, const PreparedBatch& batch, Lane& maker, std::unordered_map<const json*, std::string>& texts,
           bool grouped, SendOutcome& outcome)
      : p_(p), batch_(batch), maker_(maker), texts_(texts), grouped_(grouped), outcome_(outcome) {}

  // Posts the requests until one fails or a cancel comes, then writes the batch's results.
  void run() {
    for (std::size_t i = 0; i < n_; ++i) {
      if (cancelled()) break;
      ReadyRequest ready = ahead_ ? std::move(*ahead_) : next_.valid() ? next_.get() : make(i);
      std::optional<std::string> marked = std::move(ahead_stamp_);
      ahead_.reset();
      ahead_stamp_.reset();
      // Nothing of this request has left yet: a list that cannot be read stops the sending here.
      if (!ready.slice || ready.slice->size() != batch_.requests[i].count) {
        if (marked) unmark_unposted(p_, ready.keys, *marked);
        outcome_.error = stopped_by(p_.earlier_ok, outcome_,
                                    ready.slice ? i18n::user_message("Liste des destinataires de l'envoi incomplète.")
                                                : ready.slice.error().message);
        break;
      }
      if (i + 1 < n_ && !next_.valid()) next_ = maker_.give([this, i] { return make(i + 1); });
      if (!(i < batch_.file_slices.size() ? post_with_files(i, ready) : post(i, ready, marked))) break;
    }
    log_pending();
    if (ahead_ && ahead_stamp_) unmark_unposted(p_, ahead_->keys, *ahead_stamp_);
    fold_log(p_, outcome_, true);
  }

 private:
  ReadyRequest make(std::size_t i) {
    const auto& req = batch_.requests[i];
    ReadyRequest r{p_.prep.recipients.read(req.first, req.count), {}, {}};
    if (!r.slice || r.slice->size() != req.count || i < batch_.file_slices.size()) return r;
    auto [it, fresh] = texts_.try_emplace(req.message.get());
    if (fresh) it->second = message_text(*req.message, p_.prep.attachments);
    r.body = request_body(it->second, req.options, request_recipients_text(p_.prep, batch_, *r.slice));
    r.keys = flight_keys(request_tokens(*r.slice), &*r.slice);
    return r;
  }

  // A cancel takes effect before the next request leaves.
  bool cancelled() {
    if (!p_.control.cancel_requested()) return false;
    outcome_.error =
        interruption_message(p_.earlier_ok + outcome_.ok_count(), batch_.scheduled_for.has_value(), p_.test);
    outcome_.cancelled = true;
    return true;
  }

  // A request whose recipients each carry their own file is posted in series, once the answer
  // before it is logged.
  bool post_with_files(std::size_t i, const ReadyRequest& ready) {
    log_pending();
    return post_personal(p_, batch_.requests[i], request_tokens(*ready.slice), batch_.file_slices[i], grouped_,
                         batch_.scheduled_for.has_value(), outcome_);
  }

  // Posts request `i` (its marks already on the disk when `marked` holds their stamp); while it
  // travels, logs the answer before it and marks the one after it; then takes its answer.
  bool post(std::size_t i, ReadyRequest& ready, const std::optional<std::string>& marked) {
    std::optional<Flight> f = take_off(p_, ready.body, ready.keys, outcome_, marked);
    log_pending();
    if (!f) return false;
    mark_next(i);
    if (!land(p_, *f, f->answer.get(), batch_.requests[i].count, ready.keys, outcome_)) return false;
    answered_ = Answered{std::move(ready.keys), std::move(f->stamp)};
    return !started_elsewhere(i);
  }

  // The request after `i`, taken from the maker (which then makes the one after it), is marked
  // now, unless it carries personal files or is not whole (it then stops the sending unmarked).
  void mark_next(std::size_t i) {
    if (p_.test || i + 1 >= n_ || i + 1 < batch_.file_slices.size() || !next_.valid()) return;
    ahead_ = next_.get();
    if (i + 2 < n_) next_ = maker_.give([this, i] { return make(i + 2); });
    if (ahead_->slice && ahead_->slice->size() == batch_.requests[i + 1].count)
      ahead_stamp_ = mark_ahead(p_, ahead_->keys, outcome_);
  }

  // After the first answer of a real sending, with more to post: another copy that started within
  // the look-up's round trip shows on the service by now, and the rest stops (see second_look.hpp).
  bool started_elsewhere(std::size_t i) {
    if (p_.test || i != 0 || n_ < 2 || &batch_ != &p_.prep.batches.front()) return false;
    auto stop = sending_started_elsewhere(p_.api, p_.state, p_.prep.work_db_path, outcome_.api_sending_id);
    if (stop) outcome_.error = stopped_by(p_.earlier_ok, outcome_, *stop);
    return stop.has_value();
  }

  void log_pending() {
    if (answered_) log_answered(p_, *answered_, outcome_);
    answered_.reset();
  }

  Posting p_;
  const PreparedBatch& batch_;
  Lane& maker_;
  std::unordered_map<const json*, std::string>& texts_;
  const bool grouped_;
  SendOutcome& outcome_;
  const std::size_t n_ = batch_.requests.size();
  // Last: a job of the maker still running reads the members above.
  Handed<ReadyRequest> next_;
  std::optional<Answered> answered_;
  // The next request, taken from the maker to be marked while this one travels, and their stamp
  // once on the disk.
  std::optional<ReadyRequest> ahead_;
  std::optional<std::string> ahead_stamp_;
};

// What the batches leave for the final record.
struct BatchesOutcome {
  std::vector<SendOutcome> outcomes;
  std::vector<bool> reached;
  std::optional<std::size_t> last_posted;
};

// Posts the batches in turn; the first one that ends with an error (a cancel among them) stops the
// sending.
BatchesOutcome post_batches(const store::DocState& state, const account::ApiAccess& api, const PreparedSending& prep,
                            bool test, bool grouped, const SendControl& control) {
  BatchesOutcome done{std::vector<SendOutcome>(prep.batches.size()), std::vector<bool>(prep.batches.size(), false),
                      std::nullopt};
  std::unordered_map<const json*, std::string> texts;  // each distinct message written once
  std::uint64_t accepted = 0;
  // The same two threads all through the sending: one posts the request in flight, the other
  // makes the next request's body meanwhile.
  Lane poster, maker;
  for (std::size_t b = 0; b < prep.batches.size(); ++b) {
    const auto& batch = prep.batches[b];
    auto& outcome = done.outcomes[b];
    if (!test && b > 0) {
      // Somebody may have opened the file since the first batch: the rest of the plan waits.
      auto l = store::lock_open_doc(state);
      if (auto mine = l ? check_file_to_itself(*l->doc()) : Result<void>{}; !mine) {
        outcome.error = accepted ? after_accepted(accepted, mine.error().message) : mine.error().message;
        done.last_posted = b;
        break;
      }
    }
    control.progress([&](records::SendProgress& s) {
      s.phase = "send";
      s.batch = b + 1;
    });
    done.reached[b] = true;
    done.last_posted = b;
    BatchRun(Posting{api, state, prep, control, poster, batch.sending_id, test, accepted}, batch, maker, texts, grouped,
             outcome)
        .run();
    accepted += outcome.ok_count();
    if (outcome.error) break;
  }
  return done;
}

// Each batch row gets its result, or goes when nothing of it reached the service.
Result<void> write_batch_rows(store::CampaignDoc& doc, const PreparedSending& prep, const BatchesOutcome& done) {
  for (std::size_t b = 0; b < prep.batches.size(); ++b) {
    const auto& o = done.outcomes[b];
    const auto id = prep.batches[b].sending_id;
    if (done.reached[b] && (o.answered() || !o.error || o.unconfirmed))
      TRY(update_sending_result(doc, id, o, prep.batches[b].scheduled_for.has_value()));
    else
      TRY(delete_sending(doc, id));
  }
  return {};
}

SendSummary summary_of(const PreparedSending& prep, const BatchesOutcome& done, bool test) {
  std::optional<std::int64_t> sending_id;
  AnswerCounts total;
  bool cancelled = false;
  std::uint64_t sent = 0;
  for (const auto& o : done.outcomes) {
    if (!sending_id && o.api_sending_id) sending_id = o.api_sending_id;
    total += o.counts();
    cancelled = cancelled || o.cancelled;
    if (o.answered()) ++sent;
  }
  std::optional<std::string> scheduled, last_at;
  if (!prep.batches.empty()) {
    scheduled = prep.batches.front().scheduled_for;
    last_at = prep.batches[sent ? sent - 1 : 0].scheduled_for;
  }
  return SendSummary{.sendingId = sending_id,
                     .ok = total.ok,
                     .invalid = total.invalid,
                     .filtered = total.filtered,
                     .error = done.last_posted ? done.outcomes[*done.last_posted].error : std::nullopt,
                     .cancelled = cancelled,
                     .test = test,
                     .saveError = std::nullopt,
                     .scheduled = std::move(scheduled),
                     .batches = prep.batches.size(),
                     .batchesSent = sent,
                     .lastAt = std::move(last_at)};
}

// Saves the campaign after the sending when the options ask it; the reason when that failed.
std::optional<std::string> save_after_sending(store::CampaignDoc& doc, const account::ApiAccess& api, bool auto_save,
                                              const std::function<void(store::CampaignDoc&)>& beside = {}) {
  if (!auto_save) return std::nullopt;
  if (!doc.path) {
    cloud::log_cloud_autosave(api, doc);
    return std::nullopt;
  }
  auto saved = beside ? store::save_document_beside(doc, [&] { beside(doc); }) : store::save_document_to(doc, std::nullopt);
  if (saved) return std::nullopt;
  options::log_line("enregistrement après l'envoi : " + saved.error().message);
  return saved.error().message;
}

void log_sending(const SendSummary& s, bool test) {
  std::string line = std::string("envoi ") + (test ? "de test" : "réel") + " : " + std::to_string(s.batchesSent) +
                     " tranche(s), " + std::to_string(s.ok) + " accepté(s), " + std::to_string(s.filtered) +
                     " filtré(s), " + std::to_string(s.invalid) + " invalide(s)";
  if (s.error) line += ", erreur : " + *s.error;
  options::log_line(line);
}

// A sending that reached anyone, or met no error, ends saved, logged and summed up; another ends
// with its error (saved still when a request may have reached the service).
Result<SendSummary> conclude_sending(store::CampaignDoc& doc, const account::ApiAccess& api, const PreparedSending& prep,
                                     const BatchesOutcome& done, bool auto_save, bool test, const SendControl& control) {
  bool anyone = false, any_error = false, any_unconfirmed = false;
  for (const auto& o : done.outcomes) {
    anyone = anyone || o.answered();
    any_error = any_error || o.error.has_value();
    any_unconfirmed = any_unconfirmed || o.unconfirmed;
  }
  SendSummary s = summary_of(prep, done, test);
  if (anyone || !any_error) {
    if (auto e = save_after_sending(doc, api, auto_save, control.beside_final_save))
      s.saveError = i18n::user_message(
          "L'envoi est fait, mais l'enregistrement automatique de la campagne a échoué ({e}) : enregistrez-la "
          "(Ctrl+S) pour garder son historique.",
          {{"e", *e}});
    log_sending(s, test);
    return s;
  }
  if (any_unconfirmed) (void)save_after_sending(doc, api, auto_save);
  return std::unexpected(CmdError{s.error.value_or(std::string())});
}

}  // namespace

std::string interruption_message(std::uint64_t accepted, bool scheduled, bool test) {
  if (test) {
    // Nothing of a test counts for the next sending: say only how far it went.
    if (accepted == 0) return i18n::user_message("Test interrompu à votre demande : aucune adresse de test n'a été contactée.");
    return i18n::user_message(singular(accepted) ? "Test interrompu à votre demande : {n} adresse de test a reçu le message."
                                                 : "Test interrompu à votre demande : {n} adresses de test ont reçu le message.",
                              {{"n", count_text(accepted)}});
  }
  if (accepted == 0) return i18n::user_message("Envoi interrompu à votre demande : aucun destinataire n'a été contacté.");
  i18n::Placeholders n{{"n", count_text(accepted)}};
  if (scheduled)
    return i18n::user_message(
        singular(accepted)
            ? "Planification interrompue à votre demande. {n} destinataire est déjà planifié (annulable dans "
              "l'historique des envois) et ne sera pas recontacté par un prochain envoi."
            : "Planification interrompue à votre demande. {n} destinataires sont déjà planifiés (annulables dans "
              "l'historique des envois) et ne seront pas recontactés par un prochain envoi.",
        n);
  return i18n::user_message(
      singular(accepted) ? "Envoi interrompu à votre demande. Le destinataire déjà contacté ({n}) ne le sera pas de "
                           "nouveau : un prochain envoi partira seulement aux autres."
                         : "Envoi interrompu à votre demande. Les {n} destinataires déjà contactés ne le seront pas de "
                           "nouveau : un prochain envoi partira seulement aux autres.",
      n);
}

Result<void> settle_interrupted_sendings(store::CampaignDoc& doc) {
  // A batch every recipient of which was answered is whole, as the end of the loop would have
  // written it; a scheduled batch the server holds (its id is known) stays "scheduled", so that it
  // can still be cancelled from the history, with the sentence when it is not whole.
  TRY(store::db(doc.conn.run(
      "UPDATE sendings SET status = CASE WHEN api_sending_id IS NULL THEN 'error' WHEN scheduled_for IS NOT NULL "
      "THEN 'scheduled' WHEN COALESCE(nb_ok, 0) + COALESCE(nb_invalid, 0) + COALESCE(nb_filtered, 0) >= "
      "nb_requested THEN 'sent' ELSE 'partial' END, error = CASE WHEN api_sending_id IS NOT NULL AND "
      "COALESCE(nb_ok, 0) + COALESCE(nb_invalid, 0) + COALESCE(nb_filtered, 0) >= nb_requested THEN NULL ELSE ?1 "
      "END WHERE status = 'pending'",
      stopped_during_sending_text())));
  return {};
}

namespace {
constexpr std::string_view stopped_during_sending_french =
    "Envoi interrompu : l'application s'est arrêtée pendant l'envoi. Les réponses reçues sont enregistrées ; "
    "les destinataires d'une demande restée sans réponse sont marqués « envoyé ».";
}  // namespace

std::string stopped_during_sending_text() { return i18n::translate_owned(stopped_during_sending_french); }

bool says_stopped_during_sending(std::string_view error) {
  return error == stopped_during_sending_french || error == i18n::english_of(stopped_during_sending_french);
}

Result<SendSummary> run_send_loop(const store::DocState& state, const std::optional<account::ApiAccess>& api, bool test,
                                  const std::optional<std::string>& scheduled_at, const SendControl& control) {
  if (!api) return std::unexpected(cmd_error("Accès à l'API non configuré."));
  std::optional<std::string> departure;
  if (!test && scheduled_at && !base::trim_unicode_space(*scheduled_at).empty()) departure = scheduled_at;
  const bool auto_save = options::current_options().autoSaveOnSend;
  auto user = TRY(account::api_get(*api, "/user"));
  const bool daily_limit = daily_limit_reached(user);
  const bool grouped = has_feature(user, "RecipientAttachments");
  TRY(check_reply_to_sender(state, *api));

  PreparedSending prep;
  {
    auto l = TRY(store::lock_open_doc(state));
    if (!test) TRY(check_file_to_itself(*l.doc()));
    prep = TRY(prepare_sending(*l.doc(), PrepareInput{auto_save, test, departure, daily_limit, *api}));
  }
  const bool personal = announce_plan(prep, control);
  TRY(check_credit(state, *api, prep, test, personal, control));

  const LogSettings kept = raise_log_durability(state, prep);
  const BatchesOutcome done = post_batches(state, *api, prep, test, grouped, control);

  control.progress([](records::SendProgress& s) { s.phase = "finish"; });
  auto l = TRY(store::lock_open_doc(state));
  store::CampaignDoc& doc = *l.doc();
  restore_log_settings(doc, prep, kept);
  if (store::work_db_path_text(doc) != prep.work_db_path)
    return std::unexpected(
        cmd_error("La campagne a été fermée pendant l'envoi : son résultat n'a pas pu y être enregistré."));
  TRY(write_batch_rows(doc, prep, done));
  return conclude_sending(doc, *api, prep, done, auto_save, test, control);
}

}  // namespace ruvarivedo::sending
