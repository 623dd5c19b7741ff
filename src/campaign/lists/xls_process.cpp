// Compound files (xls workbooks, and xlsx or xlsb packages saved with a password) are read by a
// helper process of ours (ruvarivedo-xls, installed beside the executable): their records and
// their cipher's parameters are parsed by hand from outside input, away from this process, which
// goes on answering the campaign's calls meanwhile and can stop the reading at the user's word. The
// helper runs with memory, time and file limits and nothing it may write; whatever becomes of it
// (a crash, a limit, a garbled answer) is an unreadable file here, never harm to this process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "base/unicode_text.hpp"
#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/lists/xls_wire.hpp"
#include "i18n/text.hpp"
#include "platform/helper_process.hpp"

namespace ruvarivedo::lists {
namespace {

using Kind = WorkbookError::Kind;

// Longer than any real workbook takes; the helper's own CPU limit usually ends a loop first.
constexpr auto wall_limit = std::chrono::seconds(120);
// The answer holds the sheet's text and a few bytes a cell.
constexpr std::uint64_t max_answer_bytes = max_sheet_text_bytes + max_sheet_cells * 8 + (std::uint64_t(64) << 20);

std::unexpected<WorkbookError> unreadable(std::string_view french) {
  return std::unexpected(WorkbookError{Kind::open, i18n::translate_owned(french), {}});
}

// The helper's reports are records of 17 bytes: the phase, what is done and the total, each of
// 8 bytes little-endian. Whatever else comes is dropped: a report only ever moves a progress line.
void relay_reports(std::string& pending, std::string_view bytes) {
  pending.append(bytes);
  constexpr std::size_t size = 17;
  const std::size_t whole = pending.size() / size * size;
  if (!whole) return;
  const std::string_view last = std::string_view(pending).substr(whole - size, size);
  auto u64_at = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(last[at + i])) << (8 * i);
    return v;
  };
  const auto phase = static_cast<unsigned char>(last[0]);
  if (phase == static_cast<unsigned char>(ReadingPhase::decrypt) || phase == static_cast<unsigned char>(ReadingPhase::read))
    report_reading(static_cast<ReadingPhase>(phase), u64_at(1), u64_at(9));
  pending.erase(0, whole);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

WorkbookResult read_in_helper(const std::filesystem::path& path, const std::optional<std::string>& sheet) {
  auto file = open_source_file(path);
  if (!file) return std::unexpected(WorkbookError{Kind::open, file.error().message, {}});
  const std::string helper = platform::beside_this_program("ruvarivedo-xls").string();
  if (::access(helper.c_str(), X_OK) != 0) return unreadable("le lecteur de fichiers xls est introuvable");

  int ends[2], reports[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return unreadable("le lecteur de fichiers xls n'a pas pu démarrer");
  Fd out{ends[0]}, in{ends[1]};
  if (::pipe2(reports, O_CLOEXEC | O_NONBLOCK) != 0) return unreadable("le lecteur de fichiers xls n'a pas pu démarrer");
  Fd progress{reports[0]}, progress_in{reports[1]};

  // The file goes in as the standard input, the answer comes out of the standard output; the
  // standard error stays shared, for what the helper cannot say otherwise.
  std::vector<std::string> args = {helper};
  if (i18n::ui_language() == i18n::Language::English) args.insert(args.end(), {"--lang", "en"});
  if (sheet) args.insert(args.end(), {"--sheet", *sheet});
  // A worksheet of Excel 2 to 4 holds no sheet name: it is shown under its file's.
  args.insert(args.end(), {"--name", base::utf8_lossy(path.stem().string())});
  // Its reports of how far it is come on descriptor 3 (reading_progress.hpp).
  const pid_t pid = platform::spawn_helper(helper, std::move(args), {{file->fd.fd(), 0}, {in.fd, 1}, {progress_in.fd, 3}});
  if (pid < 0) return unreadable("le lecteur de fichiers xls n'a pas pu démarrer");
  ::close(in.fd), in.fd = -1;
  ::close(progress_in.fd), progress_in.fd = -1;

  std::string answer, report;
  bool timed_out = false, too_long = false, stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + wall_limit;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    // The user's stop is looked at between waits short enough to answer it at once.
    if (reading_stopped()) {
      stopped = true;
      break;
    }
    pollfd p[2] = {{out.fd, POLLIN, 0}, {progress.fd, POLLIN, 0}};
    const int ready = ::poll(p, progress.fd >= 0 ? 2 : 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (progress.fd >= 0 && p[1].revents) {
      const ssize_t n = ::read(progress.fd, buf.data(), buf.size());
      if (n > 0) relay_reports(report, std::string_view(buf.data(), static_cast<std::size_t>(n)));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) ::close(progress.fd), progress.fd = -1;
    }
    if (!p[0].revents) continue;
    const ssize_t got = ::read(out.fd, buf.data(), buf.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    if (answer.size() + static_cast<std::size_t>(got) > max_answer_bytes) {
      too_long = true;
      break;
    }
    answer.append(buf.data(), static_cast<std::size_t>(got));
  }
  if (timed_out || too_long || stopped) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped) return std::unexpected(WorkbookError{Kind::stopped, {}, {}});
  if (timed_out) return unreadable("la lecture du fichier xls a dépassé le temps permis");
  if (too_long) return unreadable("le fichier xls donne plus de données que permis");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return unreadable("le fichier xls demande plus de mémoire que permis");
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
    return unreadable("la lecture du fichier xls a dépassé le temps permis");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return unreadable("le lecteur de fichiers xls s'est arrêté sur ce fichier");
  auto decoded = decode_workbook_result(answer);
  if (!decoded) return unreadable("le lecteur de fichiers xls s'est arrêté sur ce fichier");
  return std::move(*decoded);
}

}  // namespace ruvarivedo::lists
