// The application's side of the Access reader process: it starts ruvarivedo-access with the
// database as an open descriptor and a socket to speak over, asks for the catalogue and the
// tables, and reads the rows as they come. Whatever becomes of the reader (a crash inside the
// library, a limit, a garbled frame) marks the database damaged; this process goes on.
#include "campaign/legacy/access_database.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/unicode_text.hpp"
#include "campaign/legacy/access_wire.hpp"
#include "i18n/text.hpp"
#include "platform/helper_process.hpp"

namespace ruvarivedo::legacy {

namespace {

// Closes its descriptor on every way out of the scope; -1 means it holds none.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// One running reader and the conversation with it. The pid stays set until the child is reaped,
// and damage, once set, is never cleared.
struct AccessDatabase::Handle {
  pid_t pid = -1;
  int sock = -1;
  std::string shown_name;
  wire::FrameIn in;
  wire::FrameOut out;
  std::optional<std::string> damage;

  Handle(pid_t p, int s, std::string name) : pid(p), sock(s), shown_name(std::move(name)), in(s), out(s) {}
  ~Handle() {
    ::close(sock);
    stop();
  }

  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    // The child must be reaped or it stays a zombie; a signal landing here only interrupts the
    // wait, so it is resumed.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Makes a second stop() do nothing: the destructor still calls it after died(), and by then
    // the number could belong to another process.
    pid = -1;
  }

  // The reader is gone or speaks nonsense: it is stopped, and the database is damaged for good.
  std::unexpected<std::string> died() {
    stop();
    if (!damage)
      damage = i18n::user_message("« {name} » est endommagé : sa base de campagne ne peut pas être lue.",
                                  {{"name", shown_name}});
    return std::unexpected(*damage);
  }

  bool request(char op, std::string_view name = {}) {
    // After damage nothing is sent, and the caller's died() gives the stored message again.
    if (damage) return false;
    out.tag(op);
    if (op != wire::op_catalog) out.text(name);
    return out.flush();
  }

  // The reader's error frame: its text.
  std::unexpected<std::string> reader_error() {
    std::string text;
    // A reader error leaves damage unset, so further requests can follow; a text over 65536 bytes
    // counts as a dead reader instead.
    if (!in.text(text, 1 << 16)) return died();
    return std::unexpected(std::move(text));
  }

  bool read_shape(AccessTableShape& shape) {
    std::uint32_t n = 0;
    // The count is bounded before the resize: 4096 columns pass, 4097 do not.
    if (!in.u32(n) || n > wire::max_columns) return false;
    shape.columns.resize(n);
    for (auto& c : shape.columns) {
      std::int64_t number = 0;
      if (!in.text(c.name, 1 << 16) || !in.i64(number)) return false;
      c.number = static_cast<int>(number);
    }
    return in.i64(shape.rows);
  }
};

AccessDatabase::AccessDatabase(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// The moves and the destructor are defined here, where Handle is complete; assigning over a
// database ends its old reader.
AccessDatabase::AccessDatabase(AccessDatabase&&) noexcept = default;
AccessDatabase& AccessDatabase::operator=(AccessDatabase&&) noexcept = default;
AccessDatabase::~AccessDatabase() = default;

const std::optional<std::string>& AccessDatabase::damage() const { return handle_->damage; }

std::expected<AccessDatabase, std::string> AccessDatabase::open(const std::filesystem::path& path,
                                                                const std::string& shown_name) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then refuses.
  // That test looks at the descriptor itself, so it judges the very file the reader receives.
  OwnedFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(i18n::translate_owned("fichier introuvable ou qui n'est pas un fichier"));
  const std::string helper = platform::beside_this_program("ruvarivedo-access").string();
  if (::access(helper.c_str(), X_OK) != 0)
    return std::unexpected(i18n::translate_owned("le lecteur des anciennes campagnes est introuvable"));
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return std::unexpected(i18n::translate_owned("le lecteur des anciennes campagnes n'a pas pu démarrer"));
  OwnedFd ours{ends[0]}, theirs{ends[1]};

  // Requests in on the standard input, answers out on the standard output, the database as
  // descriptor 3; the standard error stays shared, for what the library prints.
  std::vector<std::string> args = {helper};
  if (i18n::ui_language() == i18n::Language::English) args.insert(args.end(), {"--lang", "en"});
  const pid_t pid = platform::spawn_helper(helper, std::move(args), {{theirs.fd, 0}, {theirs.fd, 1}, {file.fd, 3}});
  if (pid < 0) return std::unexpected(i18n::translate_owned("le lecteur des anciennes campagnes n'a pas pu démarrer"));

  const std::string name = shown_name.empty() ? base::utf8_lossy(path.filename().string()) : shown_name;
  auto handle = std::make_unique<Handle>(pid, ours.fd, name);
  // The handle owns this end now; left set here, it would be closed twice.
  ours.fd = -1;
  char tag = 0;
  if (!handle->in.tag(tag) || (tag != wire::opened && tag != wire::failed)) {
    (void)handle->died();
    // Returned as a value, not an error: the caller learns of the damage from damage().
    return AccessDatabase(std::move(handle));
  }
  // The handle is destroyed on this return, so the reader is killed and reaped.
  if (tag == wire::failed) return handle->reader_error();
  return AccessDatabase(std::move(handle));
}

std::expected<void, std::string> AccessDatabase::load_catalog() {
  Handle& h = *handle_;
  if (!h.request(wire::op_catalog)) return h.died();
  char tag = 0;
  if (!h.in.tag(tag)) return h.died();
  if (tag == wire::failed) return h.reader_error();
  std::uint32_t n = 0;
  if (tag != wire::names || !h.in.u32(n) || n > wire::max_names) return h.died();
  names_.assign(n, {});
  for (auto& name : names_)
    if (!h.in.text(name, 1 << 16)) return h.died();
  return {};
}

std::expected<AccessTableShape, std::string> AccessDatabase::table_shape(const std::string& stored_name) {
  Handle& h = *handle_;
  if (!h.request(wire::op_shape, stored_name)) return h.died();
  char tag = 0;
  if (!h.in.tag(tag)) return h.died();
  if (tag == wire::failed) return h.reader_error();
  AccessTableShape shape;
  if (tag != wire::shape || !h.read_shape(shape)) return h.died();
  return shape;
}

// Sends one request, then follows the frames: shape, any number of rows, end. The callbacks must
// neither query this database nor throw, since the unread rows would then be taken for the next
// answer.
std::expected<void, std::string> AccessDatabase::stream_table(
    const std::string& stored_name, const std::function<void(const std::vector<AccessColumn>&)>& columns,
    const std::function<void(std::vector<LegacyValue>&)>& on_row) {
  Handle& h = *handle_;
  if (!h.request(wire::op_table, stored_name)) return h.died();
  char tag = 0;
  if (!h.in.tag(tag)) return h.died();
  if (tag == wire::failed) return h.reader_error();
  AccessTableShape shape;
  if (tag != wire::shape || !h.read_shape(shape)) return h.died();
  columns(shape.columns);
  std::vector<LegacyValue> row(shape.columns.size());
  for (;;) {
    if (!h.in.tag(tag)) return h.died();
    if (tag == wire::row) {
      // on_row may have moved the whole vector away, which can leave it empty; its size is
      // restored before the values are read.
      row.resize(shape.columns.size());
      for (auto& v : row)
        if (!h.in.value(v)) return h.died();
      on_row(row);
    } else if (tag == wire::end) {
      std::int64_t skipped = 0;
      // The reader sends a total for the whole database, so it replaces skipped_ instead of adding
      // to it: 2 after one table and 5 after the next means 5. A lower total is nonsense.
      if (!h.in.i64(skipped) || skipped < skipped_) return h.died();
      skipped_ = skipped;
      return {};
    } else if (tag == wire::failed) {
      // Rows already handed to on_row stay with the caller, and skipped_ is unchanged.
      return h.reader_error();
    } else {
      return h.died();
    }
  }
}

}  // namespace ruvarivedo::legacy
