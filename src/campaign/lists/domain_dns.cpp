#include "campaign/lists/domain_dns.hpp"

#include <ares.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "base/unicode_text.hpp"
#include "campaign/store/email_address.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex settings_mutex;
ResolverSettings& current_settings() {
  static ResolverSettings s;
  return s;
}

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

struct Channel {
  ares_channel ch = nullptr;
  ~Channel() {
    if (ch) ares_destroy(ch);
  }
};

struct Loop {
  std::vector<Task> tasks;
  std::deque<Question> questions;
  Channel channel;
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
      timeval max{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
      timeval tv{};
      ares_timeout(channel.ch, &max, &tv);
      int timeout_ms = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000) + 1;

      ares_socket_t socks[ARES_GETSOCK_MAXNUM];
      int bits = ares_getsock(channel.ch, socks, ARES_GETSOCK_MAXNUM);
      std::vector<pollfd> fds;
      for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        short events = 0;
        if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
        if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
        if (events) fds.push_back({socks[i], events, 0});
      }
      int ready = ::poll(fds.data(), fds.size(), timeout_ms);
      if (ready <= 0) {
        ares_process_fd(channel.ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // c-ares' own time-outs and retries
        continue;
      }
      for (const auto& f : fds) {
        if (!f.revents) continue;
        ares_socket_t r = (f.revents & (POLLIN | POLLERR | POLLHUP)) ? f.fd : ARES_SOCKET_BAD;
        ares_socket_t w = (f.revents & POLLOUT) ? f.fd : ARES_SOCKET_BAD;
        ares_process_fd(channel.ch, r, w);
      }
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
  if (!f) return errno == ENOENT ? std::nullopt : std::optional<std::string>(std::strerror(errno));
  std::optional<std::string> fault;
  std::fgetc(f);
  if (std::ferror(f)) fault = std::strerror(errno);
  std::fclose(f);
  return fault;
}

void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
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

ResolverSettings resolver_settings() {
  std::lock_guard lock(settings_mutex);
  return current_settings();
}

void set_resolver_settings(ResolverSettings settings) {
  std::lock_guard lock(settings_mutex);
  current_settings() = std::move(settings);
}

void resolver_settings_from_environment() {
  const char* config = std::getenv("RUVARIVEDO_RESOLV_CONF");
  if (!config || !*config) return;
  ResolverSettings s = resolver_settings();
  s.config = config;
  if (const char* port = std::getenv("RUVARIVEDO_DNS_PORT"); port && *port) {
    char* end = nullptr;
    long n = std::strtol(port, &end, 10);
    if (*end == '\0' && n > 0 && n < 65536) s.port = static_cast<std::uint16_t>(n);
  }
  set_resolver_settings(std::move(s));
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
  init_library_once();
  auto loop = std::make_unique<Loop>();
  loop->limit = settings.limit;

  if (auto fault = unreadable_config(settings.config))
    return std::unexpected(cmd_error("Réglages DNS du système illisibles : {e}", {{"e", *fault}}));
  ares_options options{};
  int mask = ARES_OPT_RESOLVCONF;
  std::string config = settings.config.string();
  options.resolvconf_path = config.data();
  if (settings.port) {
    options.udp_port = options.tcp_port = *settings.port;
    mask |= ARES_OPT_UDP_PORT | ARES_OPT_TCP_PORT;
  }
  if (int status = ares_init_options(&loop->channel.ch, &options, mask); status != ARES_SUCCESS) {
    loop->channel.ch = nullptr;
    std::string e = ares_strerror(status);
    if (status == ARES_EFILE) return std::unexpected(cmd_error("Réglages DNS du système illisibles : {e}", {{"e", e}}));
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
