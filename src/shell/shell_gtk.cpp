/*
 * Runs the application's windows, each a GTK window around a WebKit view, and carries messages
 * between their pages and the core. A page's call enters on_script_message, which checks the
 * page's origin and the window's token, then goes to run_shell_op or to the core; the answer
 * returns through a PendingReply. Events go the other way through GtkShell::emit. GTK and WebKit
 * objects and the map of windows belong to the main thread, so work from other threads passes
 * through post_to_main, which drops it once loop_over is set. run_gtk_shell builds the web
 * context, then the main window, then starts the loop.
 */
#include "shell/shell_gtk.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/bounded_json.hpp"
#include "base/try.hpp"
#include "campaign/store/recipients/packed_rows.hpp"
#include "i18n/text.hpp"
#include "platform/asset_table.hpp"
#include "platform/folders.hpp"
#include "platform/shell_page.hpp"
#include "shell/shell_windows.hpp"

namespace ruvarivedo::platform {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- main-thread calls

struct MainCall {
  // GLib carries a single pointer to a callback, so the function travels in a heap object that
  // free_main_call deletes.
  std::function<void()> fn;
};

// Set when the loop is told to end. A call posted later would never run (or, the context being
// free, run on the posting thread), and a task waiting for its outcome would never end: such
// calls are dropped instead, which ends the wait with a broken promise.
std::mutex main_calls_mutex;
// Written under main_calls_mutex but also read without it, by run_main_call and by the loop's own
// thread, hence atomic. Nothing here sets it back to false.
std::atomic<bool> loop_over{false};

// Tests loop_over again because the call may have been queued before the loop was told to end.
// GLib calls free_main_call afterwards in either case, so whatever the function captured is
// released even when it never ran.
gboolean run_main_call(gpointer p) {
  if (!loop_over) static_cast<MainCall*>(p)->fn();
  return G_SOURCE_REMOVE;
}

void free_main_call(gpointer p) { delete static_cast<MainCall*>(p); }

void post_to_main(std::function<void()> fn) {
  // On the loop's own thread the call runs at once (and may post again), and the loop cannot be
  // ended in between: the lock is for the other threads.
  std::unique_lock lock(main_calls_mutex, std::defer_lock);
  // The mutex is not recursive: a call that runs at once on the loop's thread and posts another
  // would lock it twice and hang.
  if (!g_main_context_is_owner(nullptr)) lock.lock();
  if (loop_over) {
    if (lock.owns_lock()) lock.unlock();
    fn = nullptr;  // outside the lock: dropping it may end a wait
    return;
  }
  // The other threads still hold the lock here, so quit_loop cannot set loop_over between the test
  // above and the queuing.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_main_call, new MainCall{std::move(fn)}, free_main_call);
}

// Must run on the main thread. The flag is set before GTK is told to quit, so that no call can be
// queued once the loop has begun to end.
void quit_loop() {
  {
    std::lock_guard lock(main_calls_mutex);
    loop_over = true;
  }
  gtk_main_quit();
}

// After the loop: the calls still queued are dropped.
void drop_queued_main_calls() {
  // FALSE means no waiting: the loop takes what is ready and stops when nothing is. loop_over is
  // already set, so run_main_call skips each queued function and only its captures are destroyed.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// ---------------------------------------------------------------- replies to the page

// Holds the page's pending promise until the answer is known; answers at most once.
struct PendingReply {
  // Both pointers are references of our own, taken by the constructor, because the answer may come
  // long after the signal handler that received them has returned.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  // The last holder may be a worker thread whose command never answered: WebKit objects are
  // released on the main thread only (the page's promise is then rejected by WebKit).
  ~PendingReply() {
    // Copied to locals because the posted closure may run after this object is gone.
    auto* r = reply;
    auto* c = context;
    auto release = [r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    };
    if (g_main_context_is_owner(g_main_context_default()))
      release();
    else
      post_to_main(release);
  }
};

// Main thread.
void answer_now(const std::shared_ptr<PendingReply>& p, const Result<json>& r) {
  // exchange returns the previous value, so only the first caller gets past this line; a second
  // answer is ignored without error.
  if (p->answered.exchange(true)) return;
  std::string text = page::reply_text(r);
  // The page gets JSON text, not an object: the bridge script parses it and turns an error member
  // into a rejected promise.
  JSCValue* v = jsc_value_new_string(p->context, text.c_str());
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
}

// Any thread.
void answer(const std::shared_ptr<PendingReply>& p, Result<json> r) {
  // The closure keeps its own share of the reply, so the caller may let go of the PendingReply as
  // soon as this returns.
  post_to_main([p, r = std::move(r)] { answer_now(p, r); });
}

// The shell's refusals reach the page like the core's messages: in the interface language.
Result<json> refused(std::string_view french, i18n::Placeholders args = {}) {
  return std::unexpected(cmd_error(french, std::move(args)));
}

// ---------------------------------------------------------------- shell operations

std::string arg_string(const json& args, const char* key) {
  // A missing key, a value of another type, or arguments that are not an object all give an empty
  // string, so callers need only test for empty.
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: a missing key, the number 1 or the text "true" gives false.
bool arg_bool(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// "*.csv" matching any case: GTK 3 patterns are case-sensitive.
std::string any_case_pattern(const std::string& ext) {
  // Each letter becomes a bracket pair and other characters stay: mp3 gives *.[mM][pP]3. The
  // pattern characters * ? [ ] are bracketed alone, so that they match themselves.
  std::string p = "*.";
  for (unsigned char c : ext) {
    if (g_ascii_isalpha(c))
      p += std::string("[") + char(g_ascii_tolower(c)) + char(g_ascii_toupper(c)) + "]";
    else if (c == '*' || c == '?' || c == '[' || c == ']')
      p += std::string("[") + char(c) + "]";
    else
      p += char(c);
  }
  return p;
}

void add_filters(GtkFileChooser* chooser, const json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, arg_string(f, "name").c_str());
    // Tracks whether a pattern was added: a filter without one would match no file, so it gets *
    // instead.
    bool any = false;
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
      for (const auto& e : *exts)
        if (e.is_string() && !e.get_ref<const std::string&>().empty()) {
          const auto& ext = e.get_ref<const std::string&>();
          // The lone extension * means any file, with or without a dot in its name, so it is not
          // turned into a *. pattern. The temporary string lives until the call ends, which is all
          // its c_str needs.
          gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : any_case_pattern(ext).c_str());
          any = true;
        }
    if (!any) gtk_file_filter_add_pattern(filter, "*");
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// The path may name a folder, an existing file or a file still to be written. With
// /home/u/list.csv missing, a save dialog opens in /home/u with list.csv typed in, while an open
// dialog only goes to the folder. File system errors count as "not there", thanks to the error
// code.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  std::error_code ec;
  fs::path p(path);
  if (fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  // A save may propose a name that does not exist yet; an open dialog can only select a file that
  // does.
  if (saving && p.has_filename())
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  else if (fs::exists(p, ec))
    gtk_file_chooser_set_filename(chooser, p.c_str());
}

// Passed to the dialog as a bare pointer by run_file_dialog and owned by on_dialog_response, which
// frees it.
struct DialogJob {
  std::shared_ptr<PendingReply> reply;
  bool multiple = false;
  std::string extension;  // save dialogs: added to a name that lacks it
};

// The dot is part of the comparison and case is ignored: for csv, LIST.CSV matches but listcsv
// does not.
bool ends_with_extension(const std::string& path, const std::string& ext) {
  std::string tail = "." + ext;
  if (path.size() < tail.size()) return false;
  return g_ascii_strcasecmp(path.c_str() + path.size() - tail.size(), tail.c_str()) == 0;
}

// The dialog asked about overwriting the name as typed; once the extension is added the name
// may be that of another file, which the page must ask about itself: `replaces` says so.
json saved_path_reply(std::string path, const std::string& ext) {
  // A name that already has the extension is the one the dialog asked about, so it never needs a
  // second question.
  if (ends_with_extension(path, ext)) return json{{"path", path}, {"replaces", false}};
  // The extension is appended, not exchanged: report.txt saved as csv becomes report.txt.csv.
  // replaces is then true only if that file exists.
  path += "." + ext;
  std::error_code ec;
  return json{{"path", path}, {"replaces", fs::exists(fs::path(path), ec)}};
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer p) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(p));
  // Stays null when the user cancels, so the page's promise is fulfilled with null, not rejected.
  // Otherwise the page gets an array for a multiple choice, a plain path, or the object made by
  // saved_path_reply.
  json out = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (job->multiple) {
      out = json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* it = files; it; it = it->next) {
        out.push_back(static_cast<char*>(it->data));
        // GTK hands over both the list and its strings: each name is freed here, and the list
        // itself after the loop.
        g_free(it->data);
      }
      g_slist_free(files);
    } else if (gchar* f = gtk_file_chooser_get_filename(chooser)) {
      out = job->extension.empty() ? json(f) : saved_path_reply(f, job->extension);
      g_free(f);
    }
  }
  answer_now(job->reply, out);
  // Drops the reference that gtk_file_chooser_native_new gave to run_file_dialog, which keeps none
  // of its own.
  g_object_unref(dialog);
}

// Without a desktop portal GTK shows its own dialog, at the size it had last or at a default that
// can be taller than a small screen (822 px on a 1280 x 800 one): it is kept within the work area
// of the window's monitor, so that its buttons stay on screen.
void fit_file_dialog(GtkWindow* parent) {
  // A window not yet realized has no GdkWindow, hence no monitor to measure, and the dialog is
  // then left as it is.
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(parent));
  GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(parent)), shown) : nullptr;
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // A work area of 1280 x 800 allows 1220 x 740, so a dialog 822 px high is cut to 740. The floors
  // of 480 and 360 keep it usable when the area is tiny.
  const int max_width = std::max(480, area.width - 60), max_height = std::max(360, area.height - 60);
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    // A portal's dialog belongs to another process and is not in this list, so the loop then
    // changes nothing. Matching the parent leaves the dialogs of other windows alone.
    if (!GTK_IS_FILE_CHOOSER_DIALOG(t->data) || gtk_window_get_transient_for(GTK_WINDOW(t->data)) != parent) continue;
    GtkWindow* dialog = GTK_WINDOW(t->data);
    int width = 0, height = 0;
    gtk_window_get_size(dialog, &width, &height);
    if (width > max_width || height > max_height)
      gtk_window_resize(dialog, std::min(width, max_width), std::min(height, max_height));
  }
  // Frees the list only: the windows in it belong to GTK.
  g_list_free(tops);
}

// Shows the dialog and returns at once; the page is answered by on_dialog_response. The directory
// and multiple arguments are ignored for a save, which names exactly one file.
void run_file_dialog(ShellWindow* w, const json& args, bool saving, const std::shared_ptr<PendingReply>& reply) {
  bool directory = !saving && arg_bool(args, "directory");
  bool multiple = !saving && arg_bool(args, "multiple");
  std::string title = arg_string(args, "title");
  GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(),
                                                             GTK_WINDOW(w->window), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // Keeps the choice to local files, because the replies carry file names and not addresses.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!directory) add_filters(chooser, args);
  apply_default_path(chooser, arg_string(args, "defaultPath"), saving);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  std::string extension = saving ? arg_string(args, "extension") : std::string();
  for (char c : extension)
    if (!g_ascii_isalnum(c)) extension.clear();  // an extension, never a path part
  auto* job = new DialogJob{reply, multiple, extension};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  // Comes after the show, since GTK's own dialog must be among the toplevel windows to be found
  // and measured.
  fit_file_dialog(GTK_WINDOW(w->window));
}

struct LaunchJob {
  std::shared_ptr<PendingReply> reply;  // may be empty: nobody waits
};

// Ends each launch started by open_with_system and frees its job. The fallback text serves when no
// GError was set; the reply is empty for links opened by open_outside, where no page waits.
void on_launched(GObject*, GAsyncResult* result, gpointer p) {
  std::unique_ptr<LaunchJob> job(static_cast<LaunchJob*>(p));
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri_finish(result, &error);
  std::string e = error ? error->message : "no application for this address";
  g_clear_error(&error);
  if (job->reply) answer_now(job->reply, ok ? Result<json>(json(nullptr)) : refused("Ouverture impossible : {e}", {{"e", e}}));
}

// Asynchronous: finding and starting the handler can take long, the windows must not wait.
void open_with_system(const std::string& uri, std::shared_ptr<PendingReply> reply) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched, new LaunchJob{std::move(reply)});
}

void open_url(const json& args, const std::shared_ptr<PendingReply>& reply) {
  std::string url = arg_string(args, "url");
  // The address comes from the page, so it is tested before the system sees it. An accepted one is
  // answered later, by on_launched.
  if (!app::opener_allows(url))
    return answer_now(reply, refused("Adresse refusée : seules les adresses mailto:, tel:, http: et https: s'ouvrent."));
  open_with_system(url, reply);
}

// Handed along the chain reveal, on_session_bus, on_show_items as a bare pointer: the last of them
// to run frees it. The addresses are kept as strings because both steps are asynchronous.
struct RevealJob {
  std::shared_ptr<PendingReply> reply;
  std::string folder_uri;
  std::string item_uri;
};

void on_show_items(GObject* source, GAsyncResult* result, gpointer p) {
  std::unique_ptr<RevealJob> job(static_cast<RevealJob*>(p));
  GError* error = nullptr;
  GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A null result covers an absent service, an error from it and the 5 second limit alike: all
  // lead to the folder being opened instead.
  if (v) {
    g_variant_unref(v);
    answer_now(job->reply, json(nullptr));
    return;
  }
  g_clear_error(&error);
  open_with_system(job->folder_uri, job->reply);  // no file manager service: open the folder
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer p) {
  auto* job = static_cast<RevealJob*>(p);
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) {
    open_with_system(job->folder_uri, job->reply);
    // on_show_items will not run on this path, so the job is freed here; on the other path it must
    // not be.
    delete job;
    return;
  }
  // g_variant_new consumes the builder, and the call consumes the floating variant it makes, so
  // neither is released here. The second argument, an empty string, is the startup id.
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", job->item_uri.c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, job);
  // The pending call holds its own reference to the connection, so ours can go.
  g_object_unref(bus);
}

void reveal(const json& args, const std::shared_ptr<PendingReply>& reply) {
  std::string path = arg_string(args, "path");
  std::error_code ec;
  // A relative path would depend on this process's working directory, so it is refused along with
  // empty and missing ones.
  if (path.empty() || !fs::path(path).is_absolute() || !fs::exists(path, ec)) {
    answer_now(reply, refused("Fichier introuvable : {path}", {{"path", path}}));
    return;
  }
  fs::path p(path);
  // For /home/u/a.pdf the fallback folder is /home/u; a path that is itself a folder is its own
  // fallback.
  fs::path folder = fs::is_directory(p, ec) ? p : p.parent_path();
  gchar* item = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  gchar* dir = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  auto* job = new RevealJob{reply, dir ? dir : "", item ? item : ""};
  g_free(item);
  g_free(dir);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, job);
}

// Runs on the main thread, straight from on_script_message. Each branch must lead to one answer:
// the dialogs, open_url and reveal may give it later from a callback, the others give it before
// they return.
void run_shell_op(ShellWindow* w, const std::string& op, const json& args, const std::shared_ptr<PendingReply>& reply) {
  if (!w->is_main) return answer_now(reply, refused("Cette opération est réservée à la fenêtre principale."));
  if (op == "dialog_open") return run_file_dialog(w, args, false, reply);
  if (op == "dialog_save") return run_file_dialog(w, args, true, reply);
  if (op == "open_url") return open_url(args, reply);
  if (op == "reveal") return reveal(args, reply);
  if (op == "window_set_title") {
    gtk_window_set_title(GTK_WINDOW(w->window), arg_string(args, "title").c_str());
    return answer_now(reply, json(nullptr));
  }
  if (op == "window_set_language") {
    // The web view writes dates and numbers of native fields (date and time inputs) in the
    // order of its preferred language, not of the page's lang: it follows the interface's.
    std::string lang = arg_string(args, "lang");
    if (lang != "fr" && lang != "en") return answer_now(reply, refused("Langue inconnue : {lang}", {{"lang", lang}}));
    const gchar* langs[] = {lang.c_str(), nullptr};
    // The setting belongs to the web context, so it reaches every window that shares it; a window
    // with a proxy has a context of its own.
    webkit_web_context_set_preferred_languages(webkit_web_view_get_context(w->view), langs);
    return answer_now(reply, json(nullptr));
  }
  if (op == "window_destroy") {
    // Answered first because destroy_window, called on the loop's thread, destroys the window at
    // once, and on_destroy then frees `w`: nothing may touch it after that call.
    answer_now(reply, json(nullptr));
    w->shell->destroy_window(w->label);
    return;
  }
  answer_now(reply, refused("Opération de fenêtre inconnue : {op}", {{"op", op}}));
}

// ---------------------------------------------------------------- the bridge

bool origin_allowed(const ShellWindow* w, const std::string& origin) {
  // Compares whole origins, port included. A window with an empty list matches nothing, so it gets
  // neither calls nor events.
  for (const auto& o : w->options.bridge_origins)
    if (o == origin) return true;
  return false;
}

// The log names the window and what it refused, and of an address only its scheme: the page's own
// text never goes to the log.
std::string logged_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 16) return "?";
  std::string scheme(url.substr(0, colon));
  for (char c : scheme)
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return "?";
  return scheme;
}

void note_refused_navigation(ShellWindow* w, std::string_view url, const char* outcome) {
  ++w->refused_navigations;
  std::fprintf(stderr, "window %s: a navigation to a %s: address refused, %s\n", w->label.c_str(),
               logged_scheme(url).c_str(), outcome);
}

void note_refused_call(ShellWindow* w, const char* why) {
  ++w->refused_calls;
  std::fprintf(stderr, "window %s: a bridge call refused, %s\n", w->label.c_str(), why);
}

// The checks run from the cheapest and most general to the most precise: the origin of the page
// shown, readable JSON within bounds, then token and kind. TRUE tells WebKit that the reply is
// taken care of, even when it is sent later through `pending`.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const char* uri = webkit_web_view_get_uri(w->view);
  // The page now shown must be one the bridge is meant for, whatever the script claims.
  if (!uri || !origin_allowed(w, page::origin_of(uri))) {
    note_refused_call(w, "the page shown is not one of the application's");
    answer_now(pending, refused("Appel refusé : la page n'est pas une page de l'application."));
    return TRUE;
  }
  gchar* text = jsc_value_to_json(value, 0);
  // Bounded like every request: a value nested past the limit is refused before any copy of it.
  std::expected<json, std::string> msg = json();
  // Without text the message stays JSON null, which read_bridge_call refuses because it is not an
  // object.
  if (text) {
    // A list of rows to insert is packed as it is read, without a tree of its million cells.
    if (auto packed = store::read_rows_insert_message(text))
      msg = std::move(*packed);
    else
      msg = base::parse_json(text);
  }
  g_free(text);
  if (!msg) {
    answer_now(pending, refused("Requête illisible : {e}", {{"e", msg.error()}}));
    return TRUE;
  }
  // The origin test above only concerns the view's main page; the token, kept inside the bridge
  // script's closure, tells that script from other frames in the same view.
  auto call = page::read_bridge_call(*msg, w->token);
  if (!call) {
    note_refused_call(w, "it does not come from the window's top frame");
    answer_now(pending, refused("Appel refusé : il ne vient pas du cadre principal de la fenêtre."));
    return TRUE;
  }
  if (call->kind == "shell") {
    run_shell_op(w, call->name, call->args, pending);
    return TRUE;
  }
  // The command may finish on another thread, so its callback uses answer, which posts, and not
  // answer_now.
  app::handle_page_call(
      w->shell->app, w->label, call->name, std::move(call->args),
      [pending](Result<json> r) { answer(pending, std::move(r)); }, page::origin_of(uri));
  return TRUE;
}

// ---------------------------------------------------------------- navigation

void open_outside(const std::string& url) {
  if (app::opener_allows(url)) open_with_system(url, nullptr);
}

bool main_may_show(const std::string& url) { return page::is_app_url(url); }

// TRUE means that the decision was taken here; FALSE at the end leaves it to WebKit. Navigations
// go through three rules in turn: new windows never open, a window with allow_navigation asks it,
// and the main window sends followed outside links to the system.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    ++w->navigations_asked;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    const bool gesture = webkit_navigation_action_is_user_gesture(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // No pop-up windows: links meant for one go to the system's handler.
      if (w->options.allow_navigation)
        (void)w->options.allow_navigation(url, gesture);
      else if (gesture)
        open_outside(url);
      note_refused_navigation(w, url, "no window opened");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (w->options.allow_navigation) {
      if (w->options.allow_navigation(url, gesture)) {
        webkit_policy_decision_use(decision);
      } else {
        note_refused_navigation(w, url, "the page stays");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    if (w->is_main) {
      auto kind = webkit_navigation_action_get_navigation_type(action);
      // Only links and forms are handed outside. Other kinds, such as a script changing the
      // location, pass this point; for the main page they are stopped by the response test below
      // and by on_load_changed.
      bool followed = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                      kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
      if (followed && !main_may_show(url)) {
        open_outside(url);
        note_refused_navigation(w, url, "given to the system's opener");
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && w->is_main) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Images, scripts and frames also come through here; only the page of the window itself is
    // held to the application's addresses.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* url = webkit_uri_request_get_uri(request);
      if (!url || !main_may_show(url)) {
        note_refused_navigation(w, url ? url : "", "its answer not shown");
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
  }
  return FALSE;
}

// Second barrier for the main window, covering loads and redirections that on_decide_policy let
// through. The return after stopping matters little for the event itself but keeps
// on_load_finished from being reached.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  if (w->is_main && (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) && !main_may_show(url)) {
    note_refused_navigation(w, url, "its loading stopped");
    webkit_web_view_stop_loading(view);  // the main window never leaves the application's pages
    return;
  }
  if (event == WEBKIT_LOAD_FINISHED && w->options.on_load_finished) w->options.on_load_finished(url);
}

// ---------------------------------------------------------------- files dragged on the window

void emit_drag(ShellWindow* w, const char* type, const std::vector<std::string>& paths) {
  // The page hears the types enter, over, drop and leave under the single event name drag-drop.
  w->shell->emit(w->label, "drag-drop", page::drag_event_payload(type, paths));
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  return false;
}

// Starts and feeds the drag sequence. The first motion asks GTK for the file list, motions before
// its arrival say nothing to the page, and on_drag_data then sends "enter"; later motions send
// "over". Drags without files return FALSE and are left to the web view.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  if (!offers_files(context)) return FALSE;
  // A motion proves that the drag is still over the view, so the leave being waited for is
  // cancelled.
  if (w->drag_leave_timer) {
    g_source_remove(w->drag_leave_timer);
    w->drag_leave_timer = 0;
  }
  if (!w->drag_inside && !w->drag_data_asked) {
    w->drag_data_asked = true;  // "enter" goes out once the paths are known
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (w->drag_inside) {
    emit_drag(w, "over", w->drag_paths);
  }
  // Offers a copy on each motion: GTK needs this answer from a handler that returns TRUE, or the
  // drop would be refused.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean deferred_leave(gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared at once; otherwise forget or
  // on_drag_motion would try to remove a source that no longer exists.
  w->drag_leave_timer = 0;
  // The leave belonged to a drop: the state is kept for on_drag_data, which resets it.
  if (w->drag_dropping) return G_SOURCE_REMOVE;
  bool was_inside = w->drag_inside;
  w->drag_inside = w->drag_data_asked = false;
  w->drag_paths.clear();
  // The page is told of a leave only if it was told of an enter; a drag that left before its paths
  // arrived stays unknown to it.
  if (was_inside) emit_drag(w, "leave", {});
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  if (!offers_files(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");  // the web view never saw this drag
  // GTK sends a leave just before a drop: wait a moment to tell the two apart.
  if (!w->drag_leave_timer && (w->drag_inside || w->drag_data_asked))
    w->drag_leave_timer = g_timeout_add(50, deferred_leave, w);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  if (!offers_files(context)) return FALSE;
  w->drag_dropping = true;
  // The list is asked for again, and drag_dropping tells on_drag_data that this time it is for a
  // drop.
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                  gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  // Data that this code did not ask for is the web view's own business and goes on to it.
  if (!w->drag_data_asked && !w->drag_dropping) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");  // the web view must not navigate to the file
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    std::string list;
    // GTK gives an array; it is joined again, one address a line, so that paths_from_uri_list does
    // the filtering and decoding. Addresses that are not local files drop out, and the result may
    // be empty.
    for (gchar** u = uris; *u; ++u) list += std::string(*u) + "\n";
    g_strfreev(uris);
    paths = page::paths_from_uri_list(list);
  }
  if (w->drag_dropping) {
    // The drop can come before the first list did. An "enter" is then sent first, so that the page
    // never sees a drop without one.
    if (!w->drag_inside) emit_drag(w, "enter", paths);
    emit_drag(w, "drop", paths);
    // TRUE says the drop succeeded, FALSE that the source must not delete its files: the page only
    // reads the paths.
    gtk_drag_finish(context, TRUE, FALSE, time);
    w->drag_dropping = w->drag_inside = w->drag_data_asked = false;
    w->drag_paths.clear();
    return;
  }
  w->drag_inside = true;
  w->drag_paths = std::move(paths);
  emit_drag(w, "enter", w->drag_paths);
}

// ---------------------------------------------------------------- window life

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer p) {
  // TRUE keeps the window, FALSE lets GTK destroy it, which leads to on_destroy. A secondary
  // window asks its on_close_requested callback, if it has one, and stays when that returns false.
  auto* w = static_cast<ShellWindow*>(p);
  if (w->is_main) {
    // The page decides: it saves or asks, then closes with window_destroy.
    w->shell->emit(w->label, "close-requested", "null");
    return TRUE;
  }
  if (w->options.on_close_requested && !w->options.on_close_requested()) return TRUE;
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer p) {
  auto* w = static_cast<ShellWindow*>(p);
  // Moved out before forget, which frees the ShellWindow and its options with it. The shell
  // pointer is saved for the same reason.
  auto done = std::move(w->options.on_destroyed);
  GtkShell* shell = w->shell;
  shell->forget(w);  // `w` is gone from here on
  if (done) done();
  // Tested after the callback, so that a window opened by it keeps the loop running.
  if (shell->windows.empty()) quit_loop();
}

// An empty result means no data folder is known, and make_web_context then keeps the web data in
// memory only.
std::string web_data_dir(const char* sub) {
  auto base = app_local_data_dir();
  if (!base) return {};
  return (*base / sub).string();
}

// The caller owns the returned context. The app scheme is registered for each context separately,
// so a proxied window can load application pages too. The handler keeps a bare pointer to the
// shell, which must therefore outlive the context.
WebKitWebContext* make_web_context(GtkShell* shell, const std::string& data_name, const std::string& proxy) {
  std::string data = web_data_dir(data_name.c_str());
  std::string cache = data.empty() ? std::string() : data + "/cache";
  WebKitWebsiteDataManager* manager =
      data.empty() ? webkit_website_data_manager_new_ephemeral()
                   : webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                     cache.c_str(), nullptr);
  if (!proxy.empty()) {
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_register_uri_scheme(context, "app", serve_app_request, shell, nullptr);
  return context;
}

// A user-script allow-list pattern for an origin: the patterns match hosts without ports, the
// exact origin is checked again when a message arrives.
std::string pattern_of(const std::string& origin) {
  auto scheme_end = origin.find("://");
  if (scheme_end == std::string::npos) return {};
  std::string host = origin.substr(scheme_end + 3);
  // Bracketed IPv6 hosts come first, because their own colons would be taken for a port: [::1]:80
  // keeps [::1].
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
  } else if (auto colon = host.rfind(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  return origin.substr(0, scheme_end) + "://" + host + "/*";
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

std::string random_hex(size_t bytes) {
  // Gives two digits a byte: 16 bytes make a nonce of 32 characters. getrandom may deliver fewer
  // bytes than asked, so the loop goes on from done.
  std::string raw(bytes, '\0');
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = getrandom(raw.data() + done, bytes - done, 0);
    if (n > 0) done += size_t(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void serve_app_request(WebKitURISchemeRequest* request, gpointer p) {
  auto* shell = static_cast<GtkShell*>(p);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ServedAsset> asset;
  if (page::origin_of(uri) == page::app_origin) asset = serve_asset(page::app_path_of(uri));
  // The policy of the context wins when it is set; the built-in one serves otherwise.
  std::string policy = shell->ctx.csp.empty() ? std::string(app::content_security_policy) : shell->ctx.csp;
  std::string body, mime = "text/plain; charset=utf-8";
  int status = 200;
  if (!asset) {
    status = 404;
    body = "Not Found";
  } else {
    mime = asset->mime;
    body = std::move(asset->bytes);
    // Body and header must carry the same nonce, or the page's own styles would be blocked. Only
    // HTML that holds the placeholder is touched; all else is served byte for byte under the plain
    // policy.
    if (mime.starts_with("text/html") && body.find(page::style_nonce_placeholder) != std::string::npos) {
      std::string nonce = random_hex(16);  // fresh for each serve
      body = page::place_style_nonce(body, nonce);
      policy = page::policy_with_style_nonce(policy, nonce);
    }
  }
  // g_bytes_new copies, so the local body may go when this function returns, whenever WebKit reads
  // the stream.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
  webkit_uri_scheme_response_set_status(response, guint(status), status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---------------------------------------------------------------- GtkShell

GtkShell::GtkShell(const app::AppContext& c, app::App& a) : ctx(c), app(a), main_thread(std::this_thread::get_id()) {}

// Reads windows, which has no lock, so it is for the main thread only; other threads ask
// has_window, which reads the locked set of labels. The pointer is good until on_destroy runs for
// that window.
ShellWindow* GtkShell::find(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// Undoes what create_window registered. The timer goes first because its callback uses `w`, and
// the label leaves the shared set before the window is freed, so that other threads stop
// addressing it.
void GtkShell::forget(ShellWindow* w) {
  if (w->drag_leave_timer) g_source_remove(w->drag_leave_timer);
  {
    std::lock_guard lock(labels_mutex);
    labels.erase(w->label);
  }
  if (w->content) {
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_object_unref(w->content);
  }
  // A copy, because the label in `w` dies during the erase that uses it as its key.
  std::string label = w->label;
  windows.erase(label);
}

// Builds a window completely before entering it in windows, so a refused label or a failed bridge
// registration leaves no entry behind. Main thread only. The returned pointer is borrowed: windows
// owns the object.
std::expected<ShellWindow*, std::string> GtkShell::create_window(app::WindowOptions options, bool is_main) {
  if (options.label.empty()) return std::unexpected("a window needs a label");
  if (find(options.label)) return std::unexpected("a window labelled " + options.label + " exists already");
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow* w = owned.get();
  w->shell = this;
  w->label = options.label;
  w->is_main = is_main;
  // Each window has its own token of 64 hex digits, so one window's script cannot speak for
  // another.
  w->token = random_hex(32);

  WebKitWebContext* context = web_context;
  // A window with a proxy gets a context and a data folder of its own, so neither its traffic
  // settings nor its cookies mix with those of the others.
  if (!options.proxy.empty()) context = make_web_context(this, "web-" + options.label, options.proxy);

  w->content = webkit_user_content_manager_new();
  std::string handler(page::message_handler);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->content, handler.c_str(), nullptr)) {
    g_object_unref(w->content);
    return std::unexpected("cannot register the page bridge");
  }
  // The detail after :: must be the very name registered above, or the signal would never reach
  // on_script_message.
  g_signal_connect(w->content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), w);
  if (!options.bridge_origins.empty()) {
    std::vector<std::string> patterns;
    for (const auto& o : options.bridge_origins)
      if (auto p = pattern_of(o); !p.empty()) patterns.push_back(p);
    // These are bare pointers into patterns, which must be complete before and unchanged until the
    // script is made. The null at the end closes the list for WebKit.
    std::vector<const gchar*> allow;
    for (auto& p : patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    std::string source = page::bridge_script(w->token);
    if (!is_main) {
      // The allow-list patterns ignore ports: the exact origin is tested in the page as well,
      // so that no other page of the same host even sees the bridge.
      json origins = options.bridge_origins;
      source = "(() => { if (!" + origins.dump() + ".includes(window.location.origin)) return;\n" + source + "})();";
    }
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(w->content, script);
    webkit_user_script_unref(script);
  }
  if (!options.init_script.empty()) {
    // After the bridge, for the same pages only.
    std::vector<std::string> patterns;
    for (const auto& o : options.bridge_origins)
      if (auto p = pattern_of(o); !p.empty()) patterns.push_back(p);
    std::vector<const gchar*> allow;
    for (auto& p : patterns) allow.push_back(p.c_str());
    // When no origin gave a pattern, WebKit receives no allow list at all and runs the script on
    // every page the window shows.
    allow.push_back(nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(options.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, patterns.empty() ? nullptr : allow.data(),
                               nullptr);
    webkit_user_content_manager_add_script(w->content, script);
    webkit_user_script_unref(script);
  }

  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", w->content, nullptr));
  // Only a context made above for the proxy is released; the shared one stays with the shell.
  if (context != web_context) g_object_unref(context);  // the view keeps it
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (!options.owner.empty())
    if (ShellWindow* owner = find(options.owner)) gtk_window_set_transient_for(GTK_WINDOW(w->window), GTK_WINDOW(owner->window));
  if (options.maximized) gtk_window_maximize(GTK_WINDOW(w->window));
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  // Without these handlers the web view deals with dropped files in its own way.
  if (is_main && ctx.main_window.drag_drop) {
    g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
    g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_drag_leave), w);
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data), w);
  }

  // Saved because the options are moved into the window next. That move and the entry in windows
  // come before the load, since the navigation handlers and emit read them.
  std::string url = options.url;
  w->options = std::move(options);
  // Moving the owner does not move the object, so `w` and the signal handlers that hold it stay
  // valid.
  windows.emplace(w->label, std::move(owned));
  {
    std::lock_guard lock(labels_mutex);
    labels.insert(w->label);
  }
  webkit_web_view_load_uri(w->view, url.c_str());
  gtk_widget_show_all(w->window);
  return w;
}

// May be called from any thread. True means that the window existed at the time of the call, not
// that the page got the event: it may close, or show another origin, before the script runs.
bool GtkShell::emit(std::string_view window, std::string_view event, const std::string& payload_json) {
  if (!has_window(window)) return false;
  std::string script = page::emit_script(event, payload_json);
  // The view passed in may not outlive this call, so the closure gets its own copy and looks the
  // window up again when it runs.
  std::string label(window);
  auto run = [this, label, script] {
    ShellWindow* w = find(label);
    if (!w) return;
    // Events are for the pages that carry the bridge, never for a page of another origin.
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri || !origin_allowed(w, page::origin_of(uri))) return;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  };
  run_on_main(std::move(run));
  return true;
}

bool GtkShell::bring_forward(std::string_view window) {
  if (!has_window(window)) return false;
  std::string label(window);
  auto run = [this, label] {
    if (ShellWindow* w = find(label)) {
      gtk_window_deiconify(GTK_WINDOW(w->window));
      gtk_window_present(GTK_WINDOW(w->window));
    }
  };
  run_on_main(std::move(run));
  return true;
}

// The lock is held for the lookup only, so the window may be gone by the time the caller acts;
// that is why each posted closure calls find again.
bool GtkShell::has_window(std::string_view window) {
  std::lock_guard lock(labels_mutex);
  return labels.find(window) != labels.end();
}

// On the main thread the function runs directly, without the loop_over test, so it also works
// before the loop starts.
void GtkShell::run_on_main(std::function<void()> fn) {
  if (on_main_thread())
    fn();
  else
    post_to_main(std::move(fn));
}

std::expected<void, std::string> GtkShell::open_window(app::WindowOptions options) {
  // Waiting on the main thread for the main thread would never end, so there the window is made
  // directly.
  if (on_main_thread()) {
    TRY(create_window(std::move(options), false));
    return {};
  }
  auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto result = done->get_future();
  post_to_main([this, done, options = std::move(options)]() mutable {
    auto w = create_window(std::move(options), false);
    if (w)
      done->set_value({});
    else
      done->set_value(std::unexpected(w.error()));
  });
  // Blocks the calling thread until the main thread has tried to make the window, so no lock that
  // the main thread may need can be held here.
  return result.get();
}

void GtkShell::request_exit() {
  run_on_main([] { quit_loop(); });
}

// Returns whether the window was known. On the loop's own thread the destruction happens before
// this returns, so a handler of that window must not use its ShellWindow afterwards.
bool GtkShell::destroy_window(std::string_view label) {
  if (!has_window(label)) return false;
  std::string l(label);
  // Later, on the main thread: the caller may be a handler of that very window.
  post_to_main([this, l] {
    if (ShellWindow* w = find(l)) gtk_widget_destroy(w->window);
  });
  return true;
}

bool GtkShell::set_window_enabled(std::string_view label, bool enabled) {
  if (!has_window(label)) return false;
  std::string l(label);
  run_on_main([this, l, enabled] {
    ShellWindow* w = find(l);
    if (!w) return;
    gtk_widget_set_sensitive(w->window, enabled);
    // Made insensitive, the window lost its focus widget: without it back on the page, keys
    // reach nothing until the user clicks.
    if (enabled) gtk_widget_grab_focus(GTK_WIDGET(w->view));
  });
  return true;
}

// The load meets the same handlers as any other, so sending the main window outside the
// application's addresses ends with the loading stopped.
bool GtkShell::navigate(std::string_view label, const std::string& url) {
  if (!has_window(label)) return false;
  std::string l(label);
  run_on_main([this, l, url] {
    if (ShellWindow* w = find(l)) webkit_web_view_load_uri(w->view, url.c_str());
  });
  return true;
}

// Calls find directly and returns a value, so it must run on the main thread. An unknown window
// and one without an address both give an empty string.
std::string GtkShell::page_url(std::string_view label) {
  ShellWindow* w = find(label);
  const char* uri = w ? webkit_web_view_get_uri(w->view) : nullptr;
  return uri ? uri : "";
}

namespace {
struct AskJob {
  std::function<void(bool)> answer;
};
void on_ask_response(GtkDialog* dialog, gint response, gpointer p) {
  std::unique_ptr<AskJob> job(static_cast<AskJob*>(p));
  // The dialog goes first, so that the callback may open or close windows with no modal dialog in
  // the way. Any response but the confirm button, such as Escape, counts as a refusal.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  job->answer(response == GTK_RESPONSE_ACCEPT);
}
}  // namespace

// Returns without waiting: the choice comes through the callback, on the main thread. A window
// that is already gone answers false.
void GtkShell::ask_two_buttons(std::string_view label, const app::DialogText& text, std::function<void(bool)> answer) {
  std::string l(label);
  run_on_main([this, l, text, answer = std::move(answer)]() mutable {
    ShellWindow* w = find(l);
    if (!w) return answer(false);
    // The texts pass through "%s" so that a percent sign in them is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w->window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", text.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.confirm.c_str(), GTK_RESPONSE_ACCEPT);
    // Enter then chooses the cautious answer; confirming takes a deliberate act.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_ask_response), new AskJob{std::move(answer)});
    gtk_widget_show_all(dialog);
  });
}

// ---------------------------------------------------------------- the loop

std::expected<int, std::string> run_gtk_shell(const app::AppContext& ctx, app::App& app,
                                              std::function<Result<void>()> setup) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  g_set_prgname(ctx.identifier.c_str());
  g_set_application_name(ctx.product_name.c_str());

  // Lives until the process ends: tasks still running may call it.
  auto* shell = new GtkShell(ctx, app);
  // Comes before the first window, because create_window takes this context for each window
  // without a proxy.
  shell->web_context = make_web_context(shell, "web", "");
  app.shell = shell;

  const auto& mw = ctx.main_window;
  app::WindowOptions main;
  main.label = mw.label;
  main.url = std::string(page::app_origin) + "/" + mw.url;
  main.title = mw.title;
  main.width = mw.width;
  main.height = mw.height;
  main.min_width = mw.min_width;
  main.min_height = mw.min_height;
  main.maximized = mw.maximized;
  // The main window's bridge serves the application's own origin and no other.
  main.bridge_origins = {std::string(page::app_origin)};
  if (ctx.services) main.init_script = app::page_services_script(*ctx.services);
  TRY(shell->create_window(std::move(main), true));

#if RUVARIVEDO_WITH_TEST_HOOK
  start_test_hook(*shell);
#endif

  // The start-up hook runs once the loop is ready, after the main window exists.
  struct Start {
    // This object sits on the stack of run_gtk_shell, which stays inside gtk_main while the idle
    // callback uses it.
    std::function<Result<void>()> setup;
    std::string error;
  } start{std::move(setup), {}};
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<Start*>(p);
        if (auto r = s->setup(); !r) {
          // An error cannot be returned through the loop, so it is kept here and the loop is
          // ended; it is returned after gtk_main.
          s->error = r.error().message;
          quit_loop();
        }
        return G_SOURCE_REMOVE;
      },
      &start, nullptr);
  gtk_main();
  // Comes before the return so that closures still queued release what they hold while the shell
  // and the application exist.
  drop_queued_main_calls();
  if (!start.error.empty()) return std::unexpected(start.error);
  return 0;
}

}  // namespace ruvarivedo::platform
