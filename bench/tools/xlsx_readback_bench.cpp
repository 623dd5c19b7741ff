// The application's own xlsx export read back: a campaign exported to xlsx, then that file
// imported into a new campaign (preview and commit, as the import wizard does) and read alone,
// each in a child process of its own so that its peak memory is its own; beside openpyxl in
// read-only mode reading the same file. Then a shared-string amplifier (cells pointing at one
// string far longer than a cell may hold), whose refusal is timed.
//   xlsx_readback_bench <campaign file> <work folder> <anchor.py> [<cells>=40000] [<MB>=20]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "campaign/lists/export.hpp"
#include "campaign/lists/import_commit.hpp"
#include "campaign/lists/import_preview.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/file/doc.hpp"

using namespace ruvarivedo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// `ms` stays at -1 until a measurement has been read back, so a run that reported nothing can't
// pass for a fast one. Peaks are in KiB, the unit in which Linux gives `ru_maxrss`.
struct Figures {
  double ms = -1;
  long peak_kib = 0;
  std::string note;
};

// Runs `work` in a child; its time, peak memory and one line of its own (rows, message).
Figures in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Text still buffered here would be copied into the child by the fork and could be printed
  // twice.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto t0 = Clock::now();
    std::string note = work();
    // By now `work` has returned and its locals are destroyed, so closing a campaign counts in the
    // time, while the fork itself does not.
    double ms = ms_since(t0);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::string line = fmt::format("{} {} {}", ms, u.ru_maxrss, note);
    (void)!write(fds[1], line.data(), line.size());
    // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
    // parent.
    _exit(0);
  }
  // The read loop ends only at end of file, which needs every write end closed, the parent's own
  // included.
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  Figures f;
  int used = 0;
  // The note comes last because it may hold spaces. From "812.5 65536 40000 rows added", `%n`
  // stores 12, the offset where "40000 rows added" begins. An empty answer matches nothing and
  // leaves the defaults.
  if (std::sscanf(got.c_str(), "%lf %ld %n", &f.ms, &f.peak_kib, &used) >= 2) f.note = got.substr(static_cast<std::size_t>(used));
  return f;
}

// Gathers the command's standard output; a pipe that can't be opened gives an empty string.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// Each cell refers to shared string 0, so the text is stored once however many cells show it. With
// 40,000 cells on a 20 MiB string, expanding every cell would take about 781 GiB, while the
// repeated letter compresses to very little.
void write_amplifier(const fs::path& path, std::size_t cells, std::size_t megabytes) {
  const std::string big = "<sst><si><t>" + std::string(megabytes << 20, 'a') + "</t></si></sst>";
  std::string sheet = "<worksheet><sheetData>";
  for (std::size_t i = 0; i < cells; ++i) sheet += fmt::format(R"(<row r="{}"><c r="A{}" t="s"><v>0</v></c></row>)", i + 1, i + 1);
  sheet += "</sheetData></worksheet>";
  // libzip reads these buffers only in `zip_close`, and the final 0 of `zip_source_buffer` leaves
  // their ownership here, so the array must outlive that call.
  const std::pair<const char*, std::string> parts[] = {
      {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Feuil1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml", big},
      {"xl/worksheets/sheet1.xml", sheet}};
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, content] : parts)
    zip_file_add(z, name, zip_source_buffer(z, content.data(), content.size(), 0), ZIP_FL_OVERWRITE);
  zip_close(z);
}

}  // namespace

// The export must come first, since the import, the lone reading and openpyxl all take the file it
// writes.
int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: xlsx_readback_bench <campaign file> <work folder> <anchor.py> [cells] [MB]\n");
    return 2;
  }
  const std::string file = argv[1], script = argv[3];
  const fs::path work = argv[2];
  const std::size_t cells = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 40000;
  const std::size_t megabytes = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 20;
  const fs::path xlsx = work / "export.xlsx";

  // The campaign is opened inside the child, so that its opening counts in the time and the peak.
  Figures exported = in_child([&] {
    auto doc = store::open_campaign_db(file);
    if (!doc) return doc.error().message;
    records::ExportSpec spec;
    spec.path = xlsx.string();
    spec.format = records::ExportFormat::xlsx;
    auto r = lists::export_recipients(*doc, records::TargetAll{}, spec);
    return r ? std::string("ok") : r.error().message;
  });
  // With an error code, the file calls below report a missing file without throwing, and the later
  // steps still run.
  std::error_code ec;
  const auto size = fs::file_size(xlsx, ec);
  fmt::print("export to xlsx            {:>9.0f} ms {:>6} MiB peak   file {:.0f} MiB ({})\n", exported.ms,
             exported.peak_kib / 1024, size / 1048576.0, exported.note);

  const records::Source source = records::SourceExcel{xlsx.string(), std::nullopt, std::nullopt};
  Figures imported = in_child([&] {
    auto doc = store::create_campaign_db(work / "back.ruvarivedo", {});
    if (!doc) return doc.error().message;
    auto preview = lists::build_import_preview(doc->conn, source, nullptr);
    if (!preview) return preview.error().message;
    // The commit takes the mapping and headers the preview has just worked out from the same
    // source.
    auto outcome = lists::commit_import(*doc, source, nullptr, preview->mapping, preview->headers);
    if (!outcome) return outcome.error().message;
    return fmt::format("{} rows added", outcome->report.added);
  });
  fmt::print("import back (preview + commit) {:>6.0f} ms {:>6} MiB peak   {}\n", imported.ms, imported.peak_kib / 1024,
             imported.note);
  Figures read = in_child([&] {
    auto r = lists::read_workbook(xlsx, std::nullopt);
    return r ? fmt::format("{} rows x {} columns", r->records.size(), r->width) : r.error().message;
  });
  fmt::print("read alone                {:>9.0f} ms {:>6} MiB peak   {}\n", read.ms, read.peak_kib / 1024, read.note);
  Figures anchor;
  // The script must print its milliseconds, then its peak in KiB, at the start of its output.
  std::sscanf(run(fmt::format("/usr/bin/python3 '{}' '{}'", script, xlsx.string())).c_str(), "%lf %ld", &anchor.ms,
              &anchor.peak_kib);
  fmt::print("openpyxl read-only        {:>9.0f} ms {:>6} MiB peak\n", anchor.ms, anchor.peak_kib / 1024);
  // Ratios need both children to have reported. For example, 3000 ms for openpyxl against 500 ms
  // gives 6.0x.
  if (read.ms > 0 && imported.ms > 0)
    fmt::print("  read alone {:.1f}x faster than openpyxl, the whole import {:.1f}x (goal >= 3); peak {:.2f}x the file\n",
               anchor.ms / read.ms, anchor.ms / imported.ms, imported.peak_kib * 1024.0 / double(size ? size : 1));

  const fs::path amp = work / "amplifier.xlsx";
  write_amplifier(amp, cells, megabytes);
  Figures refused = in_child([&] {
    auto r = lists::read_workbook(amp, std::nullopt);
    // A reading that succeeds shows in the note, as the printed line says "refused in" either way.
    return r ? std::string("read, not refused") : r.error().message;
  });
  fmt::print("amplifier ({} cells on one {} MB string, {:.0f} KiB file): refused in {:.0f} ms (goal < 2000): {}\n", cells,
             megabytes, fs::file_size(amp, ec) / 1024.0, refused.ms, refused.note);
  for (const char* f : {"export.xlsx", "back.ruvarivedo", "amplifier.xlsx"}) fs::remove(work / f, ec);
  return 0;
}
