// The end-to-end tests' handle on the running windows. Inert unless RUVARIVEDO_TEST_HOOK names a
// socket path: then one JSON request a line is read from each connection on that socket and one
// JSON reply a line is written back, in order.
//   {"op":"windows"}                                  -> {"ok":["main", ...]}
//   {"op":"window_info","label":"main"}               -> {"ok":{"title","maximized","width","height","uri",...}}
//   {"op":"eval","label":"main","script":"<body>"}   -> {"ok":<value>} | {"error":"..."}
//        the body of an async function: `return await ...` works
//   {"op":"open_window","label":"editor","url":"app://localhost/...","init_script":"..."}  -> {"ok":null}
//   {"op":"close","label":"main"}                     -> {"ok":null}  (as the user's close button)
//   {"op":"resize","label":"main","width":w,"height":h} -> {"ok":null}  (restores, then asks for that size)
//   {"op":"dialog"}                          -> {"ok":{"title","action","multiple","folder","filters","selected","name",
//                                                       "width","height"}}
//   {"op":"dialog_select","paths":[...],"all":b}  -> {"ok":null}  (selects in the file dialog)
//   {"op":"dialog_respond","accept":true,"name":"x"}  -> {"ok":null}  (answers the file dialog)
//   {"op":"drag_source","uris":[...],"x":0,"y":0}    -> {"ok":null}  (80×80 window to drag those files from)
//   {"op":"drag_source_info"}                -> {"ok":{"ended":n}}  (drags from it that are over, dropped or not)
//   {"op":"screenshot","path":"/tmp/x.png"}           -> {"ok":null}  (the whole screen)
//   {"op":"message_dialog"}                  -> {"ok":{"title","text","buttons":[...],"parent"}}  (the warning shown)
//   {"op":"message_dialog_respond","button":"label"}  -> {"ok":null}  (presses that button)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/bounded_json.hpp"
#include "base/line_reader.hpp"
#include "platform/shell_page.hpp"
#include "shell/shell_windows.hpp"

namespace ruvarivedo::platform {
namespace {

using json = nlohmann::json;
using Done = std::function<void(json)>;

json ok(json v) { return json{{"ok", std::move(v)}}; }
json error(std::string e) { return json{{"error", std::move(e)}}; }

// A script run in a page. WebKit may never finish an evaluation that a navigation of the page
// overtook, so an evaluation gets a deadline: past it the test is told the page did not answer
// (and may ask again), instead of waiting for a reply that never comes. The job is freed when
// WebKit finishes; one it never finishes stays allocated, a small price in a test process.
constexpr guint eval_deadline_ms = 25'000;

struct EvalJob {
  Done done;  // empty once answered
  GCancellable* cancel = g_cancellable_new();
  guint timer = 0;
  ~EvalJob() { g_object_unref(cancel); }
};

gboolean on_eval_late(gpointer p) {
  auto* job = static_cast<EvalJob*>(p);
  job->timer = 0;
  if (job->done) std::exchange(job->done, nullptr)(error("the page did not answer the script in time"));
  g_cancellable_cancel(job->cancel);
  return G_SOURCE_REMOVE;
}

// A small window from which files can be dragged (the test moves the pointer itself).
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  auto* uris = static_cast<std::vector<std::string>*>(p);
  std::vector<gchar*> list;
  for (auto& u : *uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

// Counted at the source's "drag-end", which GTK emits once the drop was taken or refused: after it
// the drag can bring the windows nothing more.
std::uint64_t drags_ended = 0;

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) { ++drags_ended; }

void open_drag_source(const json& req) {
  static GtkWidget* source = nullptr;
  static std::vector<std::string> uris;
  if (source) gtk_widget_destroy(source);
  uris.clear();
  for (const auto& u : req.value("uris", json::array()))
    if (u.is_string()) uris.push_back(u.get<std::string>());
  source = gtk_window_new(GTK_WINDOW_POPUP);  // placed exactly, above the other windows
  gtk_window_move(GTK_WINDOW(source), req.value("x", 0), req.value("y", 0));
  gtk_window_set_default_size(GTK_WINDOW(source), 80, 80);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), &uris);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  drags_ended = 0;
  gtk_widget_show_all(source);
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer p) {
  std::unique_ptr<EvalJob> job(static_cast<EvalJob*>(p));
  if (job->timer) g_source_remove(job->timer);
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err);
  if (!job->done) {  // answered already, at the deadline
    if (value) g_object_unref(value);
    g_clear_error(&err);
    return;
  }
  if (!value) {
    job->done(error(err ? err->message : "evaluation failed"));
    g_clear_error(&err);
    return;
  }
  json out = nullptr;
  if (!jsc_value_is_undefined(value)) {
    gchar* text = jsc_value_to_json(value, 0);
    if (text) out = json::parse(text, nullptr, false);
    g_free(text);
  }
  g_object_unref(value);
  job->done(ok(out));
}

// Main thread.
void run_request(GtkShell& shell, const json& req, Done done) {
  std::string op = req.value("op", "");
  std::string label = req.value("label", "");
  if (op == "windows") {
    json labels = json::array();
    for (const auto& [l, w] : shell.windows) labels.push_back(l);
    return done(ok(labels));
  }
  if (op == "open_window") {
    app::WindowOptions o;
    o.label = label;
    o.url = req.value("url", "");
    o.title = req.value("title", label);
    o.init_script = req.value("init_script", "");
    o.owner = "main";
    o.bridge_origins = {std::string(page::app_origin)};
    // From another thread, as a command task opens its window.
    std::thread([&shell, o = std::move(o), done = std::move(done)]() mutable {
      auto r = shell.open_window(std::move(o));
      done(r ? ok(nullptr) : error(r.error()));
    }).detach();
    return;
  }
  if (op == "drag_source") {
    open_drag_source(req);
    return done(ok(nullptr));
  }
  if (op == "drag_source_info") return done(ok(json{{"ended", drags_ended}}));
  if (op == "screenshot") {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!pixbuf) return done(error("cannot read the screen"));
    GError* err = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf, req.value("path", "").c_str(), "png", &err, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::string e = err ? err->message : "cannot save";
      g_clear_error(&err);
      return done(error(e));
    }
    return done(ok(nullptr));
  }
  if (op == "message_dialog" || op == "message_dialog_respond") {
    GtkWidget* dialog = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
      if (GTK_IS_MESSAGE_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) dialog = GTK_WIDGET(t->data);
    g_list_free(tops);
    if (!dialog) return done(error("no message dialog"));
    json buttons = json::array();
    GtkWidget* chosen = nullptr;
    std::string wanted = req.value("button", "");
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT})
      if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response); b && GTK_IS_BUTTON(b)) {
        const char* l = gtk_button_get_label(GTK_BUTTON(b));
        buttons.push_back(l ? l : "");
        if (l && wanted == l) chosen = b;
      }
    if (op == "message_dialog") {
      gchar* title = nullptr;
      gchar* text = nullptr;
      g_object_get(dialog, "text", &title, "secondary-text", &text, nullptr);
      GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
      std::string parent_label;
      for (const auto& [l, w] : shell.windows)
        if (GTK_WINDOW(w->window) == parent) parent_label = l;
      json info{{"title", title ? title : ""}, {"text", text ? text : ""}, {"buttons", buttons}, {"parent", parent_label}};
      g_free(title);
      g_free(text);
      return done(ok(info));
    }
    if (!chosen) return done(error("no button " + wanted));
    gtk_button_clicked(GTK_BUTTON(chosen));
    return done(ok(nullptr));
  }
  if (op == "dialog" || op == "dialog_select" || op == "dialog_respond") {
    // The file chooser on screen (GTK's own dialog when there is no desktop portal).
    GtkWidget* dialog = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) dialog = GTK_WIDGET(t->data);
    g_list_free(tops);
    if (!dialog) return done(error("no file dialog"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (op == "dialog") {
      json filters = json::array();
      GSList* list = gtk_file_chooser_list_filters(chooser);
      for (GSList* f = list; f; f = f->next) filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)) ?: "");
      g_slist_free(list);
      gchar* folder = gtk_file_chooser_get_current_folder(chooser);
      json info{{"title", gtk_window_get_title(GTK_WINDOW(dialog)) ?: ""},
                {"action", int(gtk_file_chooser_get_action(chooser))},
                {"multiple", bool(gtk_file_chooser_get_select_multiple(chooser))},
                {"folder", folder ? folder : ""},
                {"filters", filters}};
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
      info["width"] = width;
      info["height"] = height;
      g_free(folder);
      json selected = json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) {
        selected.push_back(static_cast<char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
      info["selected"] = selected;
      if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        info["name"] = name ? name : "";
        g_free(name);
      }
      return done(ok(info));
    }
    if (op == "dialog_select") {
      for (const auto& path : req.value("paths", json::array()))
        if (path.is_string()) gtk_file_chooser_select_filename(chooser, path.get<std::string>().c_str());
      if (req.value("all", false)) gtk_file_chooser_select_all(chooser);  // what the filter shows
      return done(ok(nullptr));
    }
    bool accept = req.value("accept", false);
    if (accept && req.contains("name")) gtk_file_chooser_set_current_name(chooser, req.value("name", "").c_str());
    gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    return done(ok(nullptr));
  }
  ShellWindow* w = shell.find(label);
  if (!w) return done(error("no window labelled " + label));
  if (op == "window_info") {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    const char* uri = webkit_web_view_get_uri(w->view);
    // Where the page's top left corner is on the screen, for real pointer events.
    int ox = 0, oy = 0, tx = 0, ty = 0;
    if (GdkWindow* g = gtk_widget_get_window(w->window)) gdk_window_get_origin(g, &ox, &oy);
    gtk_widget_translate_coordinates(GTK_WIDGET(w->view), w->window, 0, 0, &tx, &ty);
    return done(ok(json{{"title", gtk_window_get_title(GTK_WINDOW(w->window)) ?: ""},
                        {"pageX", ox + tx},
                        {"pageY", oy + ty},
                        {"maximized", bool(gtk_window_is_maximized(GTK_WINDOW(w->window)))},
                        {"width", width},
                        {"height", height},
                        {"uri", uri ? uri : ""},
                        {"visible", bool(gtk_widget_get_visible(w->window))},
                        {"sensitive", bool(gtk_widget_get_sensitive(w->window))},
                        {"navigationsAsked", w->navigations_asked},
                        {"refusedNavigations", w->refused_navigations},
                        {"refusedCalls", w->refused_calls}}));
  }
  if (op == "eval") {
    std::string script = req.value("script", "");
    auto* job = new EvalJob{std::move(done)};
    job->timer = g_timeout_add(eval_deadline_ms, on_eval_late, job);
    webkit_web_view_call_async_javascript_function(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                                   nullptr, job->cancel, on_eval_done, job);
    return;
  }
  if (op == "resize") {
    gtk_window_unmaximize(GTK_WINDOW(w->window));
    gtk_window_resize(GTK_WINDOW(w->window), req.value("width", 0), req.value("height", 0));
    return done(ok(nullptr));
  }
  if (op == "close") {
    gtk_window_close(GTK_WINDOW(w->window));
    return done(ok(nullptr));
  }
  done(error("unknown op " + op));
}

bool write_line(int fd, const std::string& s) {
  std::string line = s + "\n";
  size_t at = 0;
  while (at < line.size()) {
    ssize_t n = ::send(fd, line.data() + at, line.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

void serve_connection(GtkShell* shell, int fd) {
  base::LineReader input(fd);
  std::string line;
  while (true) {
    auto status = input.next(line);
    if (status == base::LineReader::Status::End) break;
    json reply;
    auto parsed = status == base::LineReader::Status::Line ? base::parse_json(line)
                                                           : std::expected<json, std::string>(std::unexpected("line too long"));
    json req = parsed ? std::move(*parsed) : json();
    if (!parsed) {
      reply = error(parsed.error());
    } else if (!req.is_object()) {
      reply = error("not a JSON object");
    } else {
      auto answer = std::make_shared<std::promise<json>>();
      auto got = answer->get_future();
      shell->run_on_main([shell, req, answer] {
        run_request(*shell, req, [answer](json r) { answer->set_value(std::move(r)); });
      });
      reply = got.get();
    }
    if (!write_line(fd, reply.dump(-1, ' ', false, json::error_handler_t::replace))) break;
  }
  ::close(fd);
}

}  // namespace

void start_test_hook(GtkShell& shell) {
  const char* path = std::getenv("RUVARIVEDO_TEST_HOOK");
  if (!path || !*path) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) {
    std::fprintf(stderr, "test hook: socket path too long\n");
    return;
  }
  std::strcpy(addr.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path);
  mode_t old = ::umask(0077);  // only this user may drive the windows
  bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0;
  ::umask(old);
  if (!bound) {
    std::fprintf(stderr, "test hook: cannot listen on %s: %s\n", path, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return;
  }
  std::fprintf(stdout, "test hook listening on %s\n", path);
  std::fflush(stdout);
  std::thread([shell = &shell, fd] {
    while (true) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR) continue;
        return;
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(c);
        continue;
      }
      std::thread(serve_connection, shell, c).detach();
    }
  }).detach();
}

}  // namespace ruvarivedo::platform
