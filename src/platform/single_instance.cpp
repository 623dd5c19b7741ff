/*
 * Decides whether this process becomes the user's running instance or hands its command line to
 * the one already there. claim_single_instance makes the socket folder private, then tries
 * forward; when nobody answers it binds the socket itself and starts serve on a thread. Both sides
 * speak one line of JSON whose strings are hex-encoded, answered by the line ok. InstanceListener
 * owns the descriptor, the socket file and the thread, and ends them in a fixed order.
 */
#include "platform/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/hex_digit.hpp"
#include "platform/folders.hpp"

namespace ruvarivedo::platform {
namespace fs = std::filesystem;

struct InstanceListener {
  int fd = -1;
  fs::path path;
  std::atomic<bool> stopping{false};
  std::thread thread;
  // The order matters: stopping is set first, so that the loop ends when shutdown wakes the
  // blocked accept4, and the descriptor is closed only after the join, or the thread could use a
  // number already given to another file. The last reference must not be dropped inside
  // on_second_launch, which runs on the thread being joined.
  ~InstanceListener() {
    stopping = true;
    ::shutdown(fd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    ::close(fd);
    std::error_code ec;
    fs::remove(path, ec);
  }
};

namespace {

// Room for a full command line (the system allows about 2 MiB of arguments), hex-encoded.
constexpr size_t max_message = 5 << 20;

// The path needs room for its final zero byte, so one that fills sun_path is refused instead of
// cut short: with the 108 bytes of Linux, 107 is the longest.
bool make_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  auto s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// The folder must be ours and private: a folder anyone else controls could hand us a fake socket.
bool prepare_folder(const fs::path& dir, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st{};
  // lstat does not follow a symbolic link, so a link in the folder's place fails S_ISDIR even when
  // it points to a folder of this user.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    error = "socket folder is not a folder of this user";
    return false;
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool send_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Returns the text before the first newline. A peer that closes, times out or fills max_message
// without sending one gives an empty string, never a partial line. Only the bytes just received
// are searched, from the old end of the buffer.
std::string read_line(int fd) {
  std::string buf;
  char chunk[4096];
  while (buf.size() < max_message) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t from = buf.size();
    buf.append(chunk, size_t(n));
    if (auto nl = buf.find('\n', from); nl != std::string::npos) return buf.substr(0, nl);
  }
  return {};
}

// Arguments and folders are bytes, not always UTF-8 (a file name in another encoding): they
// travel hex-encoded so the JSON stays valid and the running instance gets them unchanged.
std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Two digits make one byte: 4a6f gives 4 * 16 + 10 = 74 and 6 * 16 + 15 = 111, the text Jo. An odd
// length or one bad digit refuses the whole string; an empty string is valid and gives an empty
// argument.
std::optional<std::string> from_hex(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& text = v.get_ref<const std::string&>();
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) { return hex_digit_value(c, true); };
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
  }
  return out;
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Serves one connection at a time; the callback runs here too, so a slow one keeps later launches
// waiting.
void serve(InstanceListener* l, SecondLaunchFn on_second_launch) {
  while (!l->stopping) {
    int c = ::accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      if (l->stopping) break;
      continue;
    }
    // Each wait for data ends after 5 seconds, so that a peer that connects and says nothing
    // cannot hold the loop for good.
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (peer_is_same_user(c)) {
      std::string line = read_line(c);
      auto msg = nlohmann::json::parse(line, nullptr, false);
      std::optional<std::string> cwd;
      std::vector<std::string> args;
      bool readable = msg.is_object() && msg.contains("args") && msg["args"].is_array() && msg.contains("cwd") &&
                      (cwd = from_hex(msg["cwd"]));
      if (readable) {
        for (auto& a : msg["args"]) {
          auto arg = from_hex(a);
          if (!arg) {
            readable = false;
            break;
          }
          args.push_back(std::move(*arg));
        }
      }
      if (readable) {
        // The ok goes out before the callback runs, because forward gives up after 2 seconds
        // without data.
        send_all(c, "ok\n");
        on_second_launch(std::move(args), std::move(*cwd));
      }
    }
    ::close(c);
  }
}

// True when a running instance took the message.
bool forward(const fs::path& path, const std::vector<std::string>& args, const std::string& cwd) {
  sockaddr_un addr;
  if (!make_address(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    nlohmann::json hex_args = nlohmann::json::array();
    for (const auto& a : args) hex_args.push_back(to_hex(a));
    nlohmann::json msg{{"args", std::move(hex_args)}, {"cwd", to_hex(cwd)}};
    ok = send_all(fd, msg.dump() + "\n") && read_line(fd) == "ok";
  }
  ::close(fd);
  return ok;
}

}  // namespace

fs::path instance_socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path dir = runtime && *runtime == '/' ? fs::path(runtime) / app_identifier
                                            : fs::path("/tmp") / (std::string(app_identifier) + "-" + std::to_string(::getuid()));
  return dir / "instance.sock";
}

InstanceClaim claim_single_instance(const fs::path& socket_path, const std::vector<std::string>& args,
                                    const std::string& cwd, SecondLaunchFn on_second_launch) {
  InstanceClaim claim;
  if (!prepare_folder(socket_path.parent_path(), claim.error)) return claim;
  // Each attempt asks first and binds second, so that an instance that loses the race to bind
  // becomes a client on its next turn.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (forward(socket_path, args, cwd)) {
      claim.forwarded = true;
      return claim;
    }
    sockaddr_un addr;
    if (!make_address(socket_path, addr)) {
      claim.error = "socket path too long";
      return claim;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      claim.error = std::strerror(errno);
      return claim;
    }
    // Nobody answered: a socket file left there is stale.
    ::unlink(socket_path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0) {
      ::chmod(socket_path.c_str(), 0600);
      auto l = std::make_shared<InstanceListener>();
      l->fd = fd;
      l->path = socket_path;
      // The thread gets a bare pointer: a shared one would keep the listener alive and its
      // destructor would never run. The pointer stays good because that destructor joins the
      // thread.
      l->thread = std::thread(serve, l.get(), std::move(on_second_launch));
      claim.listener = std::move(l);
      return claim;
    }
    claim.error = std::strerror(errno);
    ::close(fd);  // another instance was starting at the same moment: ask it again
  }
  return claim;
}

}  // namespace ruvarivedo::platform
