// ruvarivedo-xls: reads one xls workbook for the application, which starts it for every xls
// import (see src/campaign/lists/xls_process.cpp). The file comes in as the standard input, the
// answer goes out on the standard output. The file's records are outside input parsed by hand,
// so this process gives itself limits before it looks at a byte: bounded memory and CPU time, no
// file it may write, no descriptor but its three and the pipe of its progress reports; a fault
// here never reaches the application.
//   ruvarivedo-xls [--lang en] [--sheet NAME] [--name SHEET-NAME-OF-AN-OLD-WORKSHEET]
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/lists/xls_wire.hpp"
#include "i18n/text.hpp"

namespace {

void limit(int resource, rlim_t value) {
  rlimit r{value, value};
  setrlimit(resource, &r);
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// How far the reading is, for the application's progress line: records of 17 bytes on descriptor
// 3 (the phase, then what is done and the total, 8 bytes each, little-endian). A full pipe drops a
// report rather than wait: the next one says more.
void send_report(ruvarivedo::lists::ReadingPhase phase, std::uint64_t done, std::uint64_t total) {
  char record[17];
  record[0] = static_cast<char>(phase);
  for (int i = 0; i < 8; ++i) {
    record[1 + i] = static_cast<char>((done >> (8 * i)) & 0xFF);
    record[9 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
  }
  (void)!::write(3, record, sizeof record);
}

}  // namespace

int main(int argc, char** argv) {
  // Descriptor 3, when given, takes the progress reports; nothing else is kept open.
  ::close_range(4, ~0U, 0);
  ruvarivedo::lists::set_reading_sink(&send_report);
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  limit(RLIMIT_CORE, 0);
  limit(RLIMIT_NOFILE, 8);
  rlimit cpu{60, 65};  // SIGXCPU first, then the kill
  setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
  // The build under the sanitizers (for the fuzz tests) reserves terabytes of address space and
  // writes its reports to files: these two limits are for the build users run.
  limit(RLIMIT_FSIZE, 0);  // writes to a file fail; the answer goes through a pipe
  limit(RLIMIT_AS, rlim_t(3) << 30);
#endif
  if (::chdir("/") != 0) return 1;

  std::optional<std::string> sheet;
  std::string name;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lang") && i + 1 < argc) {
      if (!std::strcmp(argv[++i], "en")) ruvarivedo::i18n::set_ui_language(ruvarivedo::i18n::Language::English);
    } else if (!std::strcmp(argv[i], "--sheet") && i + 1 < argc) {
      sheet = argv[++i];
    } else if (!std::strcmp(argv[i], "--name") && i + 1 < argc) {
      name = argv[++i];
    } else {
      return 1;
    }
  }
  try {
    auto result = ruvarivedo::lists::read_xls_here("/proc/self/fd/0", sheet, name);
    return write_all(ruvarivedo::lists::encode_workbook_result(result)) ? 0 : 1;
  } catch (const std::bad_alloc&) {
    return 2;
  }
}
