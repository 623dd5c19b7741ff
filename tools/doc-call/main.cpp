// ruvarivedo-call: drives the real core without a window. One JSON request per line on standard
// input, one JSON reply per line on standard output:
//   {"cmd": "<sub-command>", "args": {...}, "apiUrl": "..."}   doc_call, as the main window calls it
//   {"app": "<app command>", "args": {...}}                    any other app command
// The reply is {"ok": <result>} or {"error": "<message>"}.
// A request without "id" is answered before the next line is read, so replies come in the order
// of the requests. A request with an "id" (a string or an integer) runs while the following lines
// are read, as the window's calls do, and its reply, carrying the same "id", is written when it
// completes: `auth_cancel` can then reach an `auth_login` that waits. At the end of the input the
// harness waits for every request still running.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/run.hpp"
#include "app/shell.hpp"
#include "base/bounded_json.hpp"
#include "base/line_reader.hpp"
#include "campaign/store/recipients/huge_pages.hpp"
#include "campaign/store/recipients/packed_rows.hpp"
#include "options/service_addresses.hpp"
#include "platform/machine_id.hpp"
#include "platform/machine_identity.hpp"
#include "i18n/text.hpp"

namespace {

using json = nlohmann::json;
using namespace ruvarivedo;

std::mutex g_output;  // one line at a time, on either stream

// No windows: events are written to standard error, one JSON line each.
struct HeadlessShell : app::Shell {
  std::recursive_mutex main;  // stands for the one main thread: work posted there never overlaps
  bool emit(std::string_view window, std::string_view event, const std::string& payload) override {
    std::lock_guard lock(g_output);
    std::cerr << json{{"event", event}, {"window", window}, {"payload", json::parse(payload, nullptr, false)}}.dump()
              << std::endl;
    return window == "main";
  }
  bool bring_forward(std::string_view window) override { return window == "main"; }
  bool has_window(std::string_view window) override { return window == "main"; }
  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(main);
    fn();
  }
};

void write_reply(const Result<json>& r, const std::optional<json>& id) {
  json out = r ? json{{"ok", *r}} : json{{"error", r.error().message}};
  if (id) out["id"] = *id;
  std::lock_guard lock(g_output);
  std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

// A pipe holds 64 KiB by default: a list of rows of a few hundred megabytes then crosses it in
// thousands of turns between the writer and this process, which took longer than reading it.
// Widened to the size the system allows anyone (a file or a terminal is left as it is).
void widen_pipe(int fd) {
  constexpr int room = 1 << 20;
  (void)::fcntl(fd, F_SETPIPE_SZ, room);
}

// The line is given the room of the longest request at once: a list of rows then lands in it
// without being copied as it grows, on huge pages. Room not written to costs no memory.
void reserve_line(std::string& line, std::size_t max_line) {
  try {
    line.reserve(max_line);
    store::advise_huge_pages(line.data(), line.capacity());
  } catch (const std::bad_alloc&) {  // the system refuses the room: the line grows as it goes
  }
}

// Requests with an id still running.
struct Running {
  std::mutex mutex;
  std::condition_variable done;
  int count = 0;
  void wait_all() {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return count == 0; });
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  HeadlessShell shell;
  // The service named at start-up, as the application takes it: sign-in, API and update check.
  auto services = options::service_addresses_from_environment();
  if (!services) {
    std::cerr << "start-up failed: " << services.error().message << "\n";
    return 101;
  }
  if (*services) options::set_service_addresses(**services);
  // RUVARIVEDO_CALL_HOST_ID_FILE: the machine-id file of the computer this harness plays (two
  // harnesses sharing one home as two computers would); the application reads the system's own.
  if (const char* host = std::getenv("RUVARIVEDO_CALL_HOST_ID_FILE"); host && *host)
    platform::set_host_identity_file(host);
  static app::App application;
  application.shell = &shell;
  if (auto setup = app::setup_app(application, std::vector<std::string>(argv, argv + argc)); !setup) {
    std::cerr << "start-up failed: " << setup.error().message << "\n";
    return 101;
  }

  Running running;
  // RUVARIVEDO_CALL_MAX_LINE_MIB lowers the cap, for tests of the refusal.
  std::size_t max_line = base::max_request_line;
  if (const char* mib = std::getenv("RUVARIVEDO_CALL_MAX_LINE_MIB"); mib && std::atoll(mib) > 0)
    max_line = std::min(max_line, std::size_t(std::atoll(mib)) << 20);
  widen_pipe(STDIN_FILENO);
  widen_pipe(STDOUT_FILENO);
  base::LineReader input(STDIN_FILENO, max_line);
  std::string line;
  reserve_line(line, max_line);
  for (;;) {
    auto status = input.next(line);
    if (status == base::LineReader::Status::End) break;
    if (status == base::LineReader::Status::TooLong) {
      write_reply(std::unexpected(cmd_error("Requête trop longue : plus de {max} Mio, elle est ignorée.",
                                            {{"max", std::to_string(max_line >> 20)}})),
                  std::nullopt);
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // A list of rows to insert is packed as it is read, without a JSON tree; any other line (or
    // one that could answer otherwise) is parsed as a whole.
    std::expected<json, std::string> parsed;
    if (auto packed = store::read_rows_insert_request(line))
      parsed = std::move(*packed);
    else
      parsed = base::parse_json(line);
    // A list of rows is held once: as its parsed or packed value, not also as the text it came from.
    if (line.size() > (std::size_t(1) << 20) || line.capacity() < max_line) {
      std::string().swap(line);
      reserve_line(line, max_line);
    }
    if (!parsed) {
      write_reply(std::unexpected(cmd_error("Requête illisible : {e}", {{"e", parsed.error()}})), std::nullopt);
      continue;
    }
    json& req = *parsed;
    if (!req.is_object() || (!req.contains("cmd") && !req.contains("app"))) {
      write_reply(std::unexpected(cmd_error("Requête invalide : un objet avec « cmd » ou « app » est attendu.")),
                  std::nullopt);
      continue;
    }
    std::optional<json> id;
    if (auto it = req.find("id"); it != req.end()) {
      if (!it->is_string() && !it->is_number_integer()) {
        write_reply(std::unexpected(cmd_error("Requête invalide : « id » doit être un texte ou un entier.")),
                    std::nullopt);
        continue;
      }
      id = std::move(*it);
    }
    std::string name;
    json args;
    auto take = [&](const char* key, json fallback) {
      auto it = req.find(key);
      return it != req.end() ? std::move(*it) : std::move(fallback);
    };
    if (req.contains("cmd")) {
      name = "doc_call";
      // Moved, never copied (a braced list would copy): a large list of rows goes down to the body
      // as it was read.
      args = json::object();
      args["cmd"] = take("cmd", nullptr);
      args["args"] = take("args", json::object());
      args["apiUrl"] = take("apiUrl", nullptr);
    } else {
      name = req["app"].is_string() ? req["app"].get<std::string>() : std::string();
      args = take("args", json::object());
    }
    if (id) {
      {
        std::lock_guard lock(running.mutex);
        ++running.count;
      }
      app::handle_page_call(application, "main", name, std::move(args), [&running, id](Result<json> r) {
        write_reply(r, id);
        std::lock_guard lock(running.mutex);
        --running.count;
        running.done.notify_all();
      });
      continue;
    }
    std::promise<Result<json>> answer;
    auto done = answer.get_future();
    app::handle_page_call(application, "main", name, std::move(args),
                          [&answer](Result<json> r) { answer.set_value(std::move(r)); });
    write_reply(done.get(), std::nullopt);
  }
  running.wait_all();
  return 0;
}
