// ruvarivedo-access: reads one Access (Jet) database of an old campaign for the application,
// which starts it for every such reading (see src/campaign/legacy/access_database.cpp). The
// database comes in as descriptor 3, the requests on the standard input and the answers go out
// on the standard output, one socket. libmdb follows the file's page links as they are, so this
// process gives itself limits before it looks at a byte: bounded memory and CPU time, no file it
// may write, no descriptor but its four; a crash here never reaches the application.
//   ruvarivedo-access [--lang en]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "campaign/legacy/access_wire.hpp"
#include "campaign/legacy/mdb_database.hpp"
#include "i18n/text.hpp"

namespace {

namespace legacy = ruvarivedo::legacy;
namespace wire = ruvarivedo::legacy::wire;

void limit(int resource, rlim_t value) {
  rlimit r{value, value};
  setrlimit(resource, &r);
}

void write_shape(wire::FrameOut& out, const std::vector<legacy::AccessColumn>& columns, std::int64_t rows) {
  out.tag(wire::shape);
  out.u32(static_cast<std::uint32_t>(columns.size()));
  for (const auto& c : columns) {
    out.text(c.name);
    out.i64(c.number);
  }
  out.i64(rows);
}

// One request answered; false when the application is gone.
bool answer(legacy::MdbDatabase& db, char op, const std::string& name, wire::FrameOut& out) {
  const auto error = [&](const std::string& text) {
    out.tag(wire::failed);
    out.text(text);
  };
  if (op == wire::op_catalog) {
    if (auto loaded = db.load_catalog(); !loaded) {
      error(loaded.error());
    } else {
      out.tag(wire::names);
      out.u32(static_cast<std::uint32_t>(db.table_names().size()));
      for (const auto& n : db.table_names()) out.text(n);
    }
  } else if (op == wire::op_shape) {
    if (auto shape = db.table_shape(name); !shape) error(shape.error());
    else write_shape(out, shape->columns, shape->rows);
  } else {
    bool gone = false;
    auto read = db.stream_table(
        name, [&](const std::vector<legacy::AccessColumn>& columns) { write_shape(out, columns, 0); },
        [&](std::vector<legacy::LegacyValue>& row) {
          if (gone) return;
          out.tag(wire::row);
          for (const auto& v : row) out.value(v);
          gone = !out.flush_when_full();
        });
    if (gone) return false;
    if (!read) {
      error(read.error());
    } else {
      out.tag(wire::end);
      out.i64(db.skipped_rows());
    }
  }
  return out.flush();
}

}  // namespace

int main(int argc, char** argv) {
  ::close_range(4, ~0U, 0);
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  limit(RLIMIT_CORE, 0);
  limit(RLIMIT_NOFILE, 16);
  // A 2 GiB database is read in well under this; SIGXCPU first, then the kill.
  rlimit cpu{300, 305};
  setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
  // The build under the sanitizers (for the fuzz tests) reserves terabytes of address space and
  // writes its reports to files: these two limits are for the build users run.
  limit(RLIMIT_FSIZE, 0);
  limit(RLIMIT_AS, rlim_t(3) << 30);
#endif
  if (::chdir("/") != 0) return 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lang") && i + 1 < argc) {
      if (!std::strcmp(argv[++i], "en")) ruvarivedo::i18n::set_ui_language(ruvarivedo::i18n::Language::English);
    } else {
      return 1;
    }
  }
  wire::FrameIn in(0);
  wire::FrameOut out(1);
  try {
    auto db = legacy::MdbDatabase::open("/proc/self/fd/3");
    if (!db) {
      out.tag(wire::failed);
      out.text(db.error());
      return out.flush() ? 0 : 1;
    }
    out.tag(wire::opened);
    if (!out.flush()) return 1;
    for (char op = 0; in.tag(op);) {
      std::string name;
      if (op != wire::op_catalog && (!in.text(name, 1 << 16) || (op != wire::op_shape && op != wire::op_table))) return 1;
      if (!answer(*db, op, name, out)) return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 2;
  }
}
