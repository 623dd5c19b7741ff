/*
 * Tests whether a set of addresses can be reached with given proxy settings, and whether the local
 * sign-in port is free. One HTTP client is built and shared by a thread per target; each thread
 * writes its own slot, and the joins afterwards turn the slots into rows in the targets' order. A
 * failed transfer is explained by a sentence chosen from its kind, its libcurl code and its detail
 * text. The port is tried after the threads have ended.
 */
#include "options/diagnosis.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "i18n/text.hpp"

namespace ruvarivedo::options {
namespace {

// Changes ASCII letters only, whatever the locale; other UTF-8 bytes pass untouched.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

DiagnosticRow internal_failure(const Target& target) {
  return {target.name, target.url, false, std::nullopt, i18n::user_message("Erreur interne pendant le test.")};
}

std::string verdict_for(const TransportError& e, const Proxy& proxy) {
  using K = TransportErrorKind;
  // The order of tests picks the sentence: a time-out wins over the proxy it may have happened
  // behind, and a certificate or name failure over the general connection ones.
  if (e.kind == K::Timeout) return i18n::user_message("Pas de réponse (délai dépassé).");
  auto low = lower(e.detail);
  if (e.kind == K::Certificate || low.find("certificate") != std::string::npos)
    return i18n::user_message(
        "Certificat refusé : un proxy ou un antivirus intercepte peut-être les connexions sécurisées ({detail}).",
        {{"detail", e.detail}});
  // Code 5 has the Proxy kind, so without this test here a proxy name that does not resolve would
  // be reported as a proxy that does not answer.
  if (e.kind == K::Dns || e.curl_code == 5 /* proxy name */ || low.find("dns") != std::string::npos ||
      low.find("lookup") != std::string::npos)
    return i18n::user_message("Nom introuvable (DNS) : pas d'accès à internet, ou adresse bloquée.");
  bool connection = e.kind == K::Connect || e.kind == K::Proxy;
  if (connection && proxy.mode == "manual")
    return i18n::user_message("Le proxy {host}:{port} ne répond pas, ou refuse la connexion.",
                              {{"host", proxy.host}, {"port", std::to_string(proxy.port)}});
  if (connection) return i18n::user_message("Connexion impossible : pare-feu, proxy ou accès à internet en cause.");
  return i18n::user_message("Échec : {detail}", {{"detail", e.detail}});
}

}  // namespace

void to_json(nlohmann::json& j, const DiagnosticRow& row) {
  j = nlohmann::json{{"name", row.name},
                     {"url", row.url},
                     {"ok", row.ok},
                     {"ms", row.ms ? nlohmann::json(*row.ms) : nlohmann::json(nullptr)},
                     {"message", row.message}};
}

DiagnosticRow diagnose_target(const std::expected<HttpClient, std::string>& client, const Proxy& proxy,
                              const Target& target) {
  DiagnosticRow row{target.name, target.url, false, std::nullopt, {}};
  auto start = std::chrono::steady_clock::now();
  if (!client) {
    row.message = i18n::user_message("Client HTTP indisponible : {e}", {{"e", client.error()}});
    return row;
  }
  HttpRequest request;
  request.url = target.url;
  // Headers are enough to prove the target answers, so the transfer ends there and ms leaves out
  // the body's download.
  request.read_body = false;
  auto r = client->send(request);
  if (!r) {
    row.message = verdict_for(r.error(), proxy);
    return row;
  }
  row.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  auto status = std::to_string(r->status);
  // A 401 or 404 still counts as reachable, since an answer came; 503 falls in this branch and
  // leaves ok false.
  if (r->status >= 500 && r->status <= 599) {
    row.message = i18n::user_message("Le serveur répond, mais signale une panne (HTTP {status}).", {{"status", status}});
  } else if (r->status >= 200 && r->status <= 299) {
    row.ok = true;
    row.message = i18n::user_message("Joignable.");
  } else {
    row.ok = true;
    row.message =
        i18n::user_message("Joignable (réponse HTTP {status}, normale sans être connecté).", {{"status", status}});
  }
  return row;
}

DiagnosticRow check_loopback_port(std::uint16_t port) {
  DiagnosticRow row{i18n::translate_owned("Retour de la connexion (port local)"), "127.0.0.1:" + std::to_string(port),
                    false, std::nullopt, {}};
  std::string error;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
  } else {
    // As the sign-in's own listener: connections of a finished sign-in lingering in TIME_WAIT
    // do not make the port busy, while a socket listening on it still does.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Holding the port for a moment shows it is free; the error text is read before close, which
    // may change errno.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0)
      error = std::strerror(errno);
    ::close(fd);
  }
  if (error.empty()) {
    row.ok = true;
    row.message = i18n::user_message("Libre : la connexion par le navigateur pourra revenir dans l'application.");
  } else {
    row.message = i18n::user_message(
        "Déjà pris par un autre programme ({e}) : la connexion par le navigateur ne pourra pas revenir dans "
        "l'application.",
        {{"e", error}});
  }
  return row;
}

std::vector<DiagnosticRow> run_network_diagnosis(const Proxy& proxy, const std::vector<Target>& targets,
                                                 std::optional<std::uint16_t> callback_port, long timeout_s) {
  const auto client = blocking_client_builder_with(proxy, timeout_s);
  struct Slot {
    std::optional<DiagnosticRow> row;
    std::thread thread;
  };
  // Sized once and not resized: the threads hold references to their slots.
  std::vector<Slot> slots(targets.size());
  // Every target starts before any is waited for: the whole test costs one time-out at most.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    try {
      // client, proxy and targets are captured by reference as well, which holds because the
      // threads are joined before this function returns.
      slots[i].thread = std::thread([&client, &proxy, &target = targets[i], &out = slots[i].row] {
        // An exception leaving a thread's function would end the whole program; an empty row tells
        // the collecting loop instead.
        try {
          out = diagnose_target(client, proxy, target);
        } catch (...) {
          out.reset();
        }
      });
    } catch (const std::system_error&) {
      // No thread for this one: its row says the test failed.
    }
  }
  std::vector<DiagnosticRow> rows;
  rows.reserve(targets.size() + 1);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // A slot whose thread could not start is not joinable, and joining it would throw. Once a
    // thread is joined, the row it wrote can be read without a lock.
    if (slots[i].thread.joinable()) slots[i].thread.join();
    rows.push_back(slots[i].row ? std::move(*slots[i].row) : internal_failure(targets[i]));
  }
  if (callback_port) rows.push_back(check_loopback_port(*callback_port));
  return rows;
}

}  // namespace ruvarivedo::options
