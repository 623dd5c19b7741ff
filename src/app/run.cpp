#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "account/session.hpp"
#include "account/sign_in.hpp"
#include "campaign/commands/doc_front.hpp"
#include "campaign/lists/domain_dns.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/document/save_notes.hpp"
#include "app/shell.hpp"
#include "i18n/display_zone.hpp"
#include "options/options.hpp"
#include "options/service_addresses.hpp"
#include "update/install.hpp"
#include "platform/folders.hpp"
#include "platform/large_buffers.hpp"
#include "platform/machine_id.hpp"
#include "platform/machine_identity.hpp"
#include "platform/single_instance.hpp"

namespace ruvarivedo::app {

namespace {

std::string current_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

struct ContextJob {
  AppContext ctx;
  bool ok = false;
};

void* build_context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    job->ctx = build_app_context();
    job->ok = true;
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context_on_big_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t th;
  if (pthread_create(&th, &attr, build_context_thread, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(th, nullptr);
  if (!job.ok) {
    std::fputs("the application context failed during creation\n", stderr);
    std::exit(101);
  }
  return std::move(job.ctx);
}

Result<void> setup_app(App& app, const std::vector<std::string>& args) {
  // Large transient buffers (a sending's requests and answers) go back to the system when freed.
  platform::return_large_buffers_to_system();
  auto config = platform::app_config_dir();
  if (!config) return fail(config.error());
  auto logs = platform::app_logs_dir();
  if (!logs) return fail(logs.error());
  options::load_options(*config, *logs);
  // Off the start-up path: a recent campaign may sit in a slow network folder.
  app.tasks.spawn([recents = *config / "recents.json"] { store::remove_save_leftovers_of_recents(recents); });
  lists::resolver_settings_from_environment();
  account::display_time_zone_hook() = i18n::set_display_time_zone;
  if (auto local = platform::app_local_data_dir())
    platform::set_machine_id(platform::workstation_id(platform::read_machine_id(*local), platform::host_identity()));
  // Saves a killed instance left half done, once this computer's identity is known: their
  // temporary files, and lock files that no running instance holds.
  if (auto data = platform::app_data_dir())
    app.tasks.spawn([work = *data / "work", recents = *config / "recents.json"] {
      store::remove_leftovers_of_killed_saves(work, recents);
    });
  account::set_token_provider([&app](bool force) -> std::optional<std::string> {
    auto token = account::access_token(app.auth, force);
    return token ? *token : std::nullopt;
  });
  auto cwd = current_dir();
  auto files = launch_files_from_args(args, cwd);
  {
    // Files of launches that came while the application was starting follow its own.
    std::lock_guard lock(app.launch.mutex);
    app.launch.started = true;
    for (auto& p : std::exchange(app.launch.paths, {})) files.push_back(std::move(p));
  }
  deliver_launch_files(*app.shell, app.launch, std::move(files));
  return {};
}

void on_second_launch(App& app, std::vector<std::string> args, std::string cwd) {
  auto paths = launch_files_from_args(args, cwd);
  {
    std::lock_guard lock(app.launch.mutex);
    if (!app.launch.started) {
      for (auto& p : paths) app.launch.paths.push_back(std::move(p));
      return;
    }
  }
  app.shell->run_on_main([&app, paths = std::move(paths)]() mutable {
    deliver_launch_files(*app.shell, app.launch, std::move(paths));
  });
}

int run(int argc, char** argv, const RunShell& run_shell) {
  std::vector<std::string> args(argv, argv + argc);

  // Static: the single-instance listener reaches it from its own thread.
  static App app;

  // A later launch hands its arguments to the running instance (on the listener's thread).
  auto claim = platform::claim_single_instance(
      platform::instance_socket_path(), args, current_dir(),
      [](std::vector<std::string> a, std::string cwd) { on_second_launch(app, std::move(a), std::move(cwd)); });
  if (claim.forwarded) return 0;
  if (!claim.error.empty()) std::fprintf(stderr, "single instance unavailable: %s\n", claim.error.c_str());

  AppContext ctx = build_app_context_on_big_stack();
  auto services = options::service_addresses_from_environment();
  if (!services) {
    std::fprintf(stderr, "erreur au lancement d'Ruvarivedo: %s\n", services.error().message.c_str());
    return 101;
  }
  if (*services) {
    options::set_service_addresses(**services);
    ctx.services = std::move(*services);
  }
  auto code = run_shell(ctx, app, [&args] { return setup_app(app, args); });
  // The windows are gone. A sign-in still waiting for the browser gives up, a sending still
  // running stops between two batches as a cancel stops it, and the process ends only after the
  // work it started: a task cut off by the exit would run on in memory that the exit frees.
  account::auth_cancel(app.auth);
  commands::send_cancel_flag().store(true);
  app.tasks.wait_all();
  if (code && app.restart_with) {
    // The single-instance socket goes first, so the new version becomes the running instance.
    claim.listener.reset();
    auto why = update::exec_program(*app.restart_with);
    std::fprintf(stderr, "nouvelle version non lancée (%s) : %s\n", app.restart_with->c_str(), why.c_str());
    return 0;
  }
  if (!code) {
    std::fprintf(stderr, "erreur au lancement d'Ruvarivedo: %s\n", code.error().c_str());
    return 101;
  }
  return *code;
}

}  // namespace ruvarivedo::app
