#include "campaign/lists/domain_dns.hpp"

#include <ares.h>
#include <arpa/nameser.h>
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>

#include "base/unicode_text.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using Clock = std::chrono::steady_clock;

// One domain's lookups: the MX question, then, when the name exists without MX, its addresses.
struct Task {
  std::string domain;
  std::string name;  // the domain with a final dot: never completed by a search suffix
  enum class Phase { mx, address, done } phase = Phase::mx;
  Clock::time_point deadline;
  int pending = 0;  // address questions still out
  bool address_found = false;
  bool address_failed = false;
  MailStatus status = MailStatus::error;
};

struct Loop;
// What a c-ares callback gets: the task and the phase its question belongs to. Kept until the
// channel is gone, since a question abandoned at its deadline still calls back (cancelled).
struct Question {
  Loop* loop;
  std::size_t task;
  Task::Phase phase;
};

struct Loop {
  std::vector<Task> tasks;
  std::deque<Question> questions;
  platform::AresChannel channel;
  std::chrono::milliseconds limit{};

  void ask(std::size_t task, Task::Phase phase, int type) {
    questions.push_back({this, task, phase});
    ares_query(channel.ch, tasks[task].name.c_str(), ns_c_in, type, &Loop::answered, &questions.back());
  }

  void finish(Task& t, MailStatus s) {
    t.status = s;
    t.phase = Task::Phase::done;
  }

  void start_addresses(std::size_t i) {
    Task& t = tasks[i];
    t.phase = Task::Phase::address;
    t.deadline = Clock::now() + limit;
    t.pending = 2;
    ask(i, Task::Phase::address, ns_t_a);
    ask(i, Task::Phase::address, ns_t_aaaa);
  }

  static void answered(void* arg, int status, int, unsigned char* abuf, int alen) {
    auto* q = static_cast<Question*>(arg);
    if (status == ARES_ECANCELLED || status == ARES_EDESTRUCTION) return;
    Task& t = q->loop->tasks[q->task];
    if (t.phase != q->phase) return;  // its task already ended (deadline)
    if (q->phase == Task::Phase::mx)
      q->loop->mx_answered(q->task, status, abuf, alen);
    else
      q->loop->address_answered(t, status, abuf, alen);
  }

  void mx_answered(std::size_t i, int status, unsigned char* abuf, int alen) {
    Task& t = tasks[i];
    if (status == ARES_SUCCESS) {
      ares_mx_reply* mx = nullptr;
      int parsed = ares_parse_mx_reply(abuf, alen, &mx);
      if (parsed == ARES_SUCCESS) {
        // A null MX (exchange ".") says the domain takes no mail; alone it decides.
        bool usable = false;
        for (auto* r = mx; r; r = r->next)
          if (r->host && r->host[0] != '\0' && std::string_view(r->host) != ".") usable = true;
        ares_free_data(mx);
        return finish(t, usable ? MailStatus::ok : MailStatus::no_mail);
      }
      if (parsed != ARES_ENODATA) return finish(t, MailStatus::error);
      status = ARES_ENODATA;  // an answer holding no MX record (an alias alone)
    }
    switch (status) {
      case ARES_ENODATA: return start_addresses(i);  // the name exists without MX: its address takes mail
      case ARES_ENOTFOUND: return finish(t, MailStatus::unknown);
      default: return finish(t, MailStatus::error);  // SERVFAIL, REFUSED, time-outs, bad answers ...
    }
  }

  void address_answered(Task& t, int status, unsigned char* abuf, int alen) {
    if (status == ARES_SUCCESS) {
      hostent* host = nullptr;
      int parsed = ares_parse_a_reply(abuf, alen, &host, nullptr, nullptr);
      if (parsed != ARES_SUCCESS) parsed = ares_parse_aaaa_reply(abuf, alen, &host, nullptr, nullptr);
      if (parsed == ARES_SUCCESS && host && host->h_addr_list && host->h_addr_list[0]) t.address_found = true;
      if (host) ares_free_hostent(host);
      if (parsed != ARES_SUCCESS && parsed != ARES_ENODATA) t.address_failed = true;
    } else if (status != ARES_ENODATA && status != ARES_ENOTFOUND) {
      t.address_failed = true;
    }
    if (--t.pending > 0) return;
    finish(t, t.address_found ? MailStatus::ok : t.address_failed ? MailStatus::error : MailStatus::no_mail);
  }

  bool batch_done(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i)
      if (tasks[i].phase != Task::Phase::done) return false;
    return true;
  }

  // Runs the questions of tasks [from, to) until each has its status.
  void run_batch(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      tasks[i].deadline = Clock::now() + limit;
      ask(i, Task::Phase::mx, ns_t_mx);
    }
    while (!batch_done(from, to)) {
      auto now = Clock::now();
      for (std::size_t i = from; i < to; ++i)
        if (tasks[i].phase != Task::Phase::done && tasks[i].deadline <= now) finish(tasks[i], MailStatus::error);
      if (batch_done(from, to)) break;

      auto next = Clock::time_point::max();
      for (std::size_t i = from; i < to; ++i)
        if (tasks[i].phase != Task::Phase::done) next = std::min(next, tasks[i].deadline);
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now) + std::chrono::milliseconds(1);
      platform::ares_wait_round(channel.ch, wait);
    }
    // Questions abandoned at their deadline would take places of the next batch.
    ares_cancel(channel.ch);
  }
};

// c-ares falls back to its defaults when the configuration cannot be read, which would check
// against a server nobody chose: the file is tried first. A missing file is the system's own
// default (the local server), as for every other program.
std::optional<std::string> unreadable_config(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return errno == ENOENT ? std::nullopt : std::optional<std::string>(i18n::system_error_text(errno));
  std::optional<std::string> fault;
  std::fgetc(f);
  if (std::ferror(f)) fault = i18n::system_error_text(errno);
  std::fclose(f);
  return fault;
}

}  // namespace

std::string_view mail_status_text(MailStatus s) {
  switch (s) {
    case MailStatus::ok: return "ok";
    case MailStatus::no_mail: return "no_mail";
    case MailStatus::unknown: return "unknown";
    case MailStatus::error: break;
  }
  return "error";
}

CheckSplit split_checkable_domains(const std::vector<records::DomainStat>& list) {
  CheckSplit split;
  for (const auto& s : list) {
    // The name goes to the DNS as it is: one that only passes once trimmed is not a name.
    if (!s.domain.empty() && store::is_valid_domain(s.domain) && base::trim_unicode_space(s.domain) == s.domain)
      split.lookups.push_back(s.domain);
    else
      split.statuses[s.domain] = MailStatus::unknown;
  }
  return split;
}

Result<DomainStatuses> check_domains_dns(std::vector<std::string> domains, const CheckProgress& progress) {
  return check_domains_dns(std::move(domains), resolver_settings(), progress);
}

Result<DomainStatuses> check_domains_dns(std::vector<std::string> domains, const ResolverSettings& settings,
                                         const CheckProgress& progress) {
  auto loop = std::make_unique<Loop>();
  loop->limit = settings.limit;

  if (auto fault = unreadable_config(settings.config))
    return std::unexpected(cmd_error("Réglages DNS du système illisibles : {e}", {{"e", *fault}}));
  if (int status = platform::open_ares_channel(loop->channel, settings); status != ARES_SUCCESS) {
    // The resolver library's own texts are English.
    if (status == ARES_EFILE)
      return std::unexpected(cmd_error("Réglages DNS du système illisibles : {e}",
                                       {{"e", i18n::translate_owned("fichier de réglages illisible")}}));
    const std::string e = status == ARES_ENOMEM
                              ? i18n::translate_owned("mémoire insuffisante")
                              : i18n::user_message("le résolveur DNS n'a pas pu démarrer (code {n})",
                                                   {{"n", std::to_string(status)}});
    return std::unexpected(cmd_error("Vérification impossible : {e}", {{"e", e}}));
  }

  loop->tasks.reserve(domains.size());
  for (auto& d : domains) {
    Task t;
    t.name = d + ".";
    t.domain = std::move(d);
    loop->tasks.push_back(std::move(t));
  }
  try {
    for (std::size_t from = 0; from < loop->tasks.size(); from += dns_batch_size) {
      std::size_t to = std::min(from + dns_batch_size, loop->tasks.size());
      loop->run_batch(from, to);
      if (progress) progress(to, loop->tasks.size());
    }
  } catch (const std::exception& e) {
    return std::unexpected(cmd_error("Vérification interrompue : {e}", {{"e", e.what()}}));
  }

  DomainStatuses out;
  out.reserve(loop->tasks.size());
  bool all_error = !loop->tasks.empty();
  for (auto& t : loop->tasks) {
    if (t.status != MailStatus::error) all_error = false;
    out.emplace_back(std::move(t.domain), t.status);
  }
  if (all_error)
    return std::unexpected(
        cmd_error("Aucun domaine n'a pu être vérifié : le serveur DNS ne répond pas (réseau ou pare-feu)."));
  return out;
}

}  // namespace ruvarivedo::lists
