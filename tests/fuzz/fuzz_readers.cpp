// ruvarivedo-fuzz: every import reader on hostile input, built with AddressSanitizer and
// UndefinedBehaviorSanitizer. Each reader gets the seeds of its format (the fixtures, the corpus
// of faults found before, a campaign file made here), then mutations of them drawn from a fixed
// seed: bytes flipped, set, cut, repeated, and for ZIP formats the same done to one unpacked part
// before it is packed again, so that the XML and binary readers see damage past the archive's
// checks. A sanitizer report aborts the run; a reading that allocates more than its bound fails
// it. The input being read is kept in the work folder, so that a failure can be replayed with
//   ruvarivedo-fuzz --replay FILE --as TARGET
// Campaigns of the previous generation are read and converted too: their seed is an Access
// database written by the test-only Jet writer (checked with mdbtools), bare and in an archive,
// and the same with a table's page usage damaged where the library trusts it. The database is
// read by the Access helper process, built with the sanitizers beside this driver: a crash the
// helper meets inside the library is contained by that process and counted, any other report
// from it fails the run, as do reports of the xls helper.
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "campaign/legacy/legacy_conversion.hpp"
#include "campaign/legacy/legacy_package.hpp"
#include "campaign/lists/csv_file.hpp"
#include "campaign/lists/import_preview.hpp"
#include "campaign/lists/import_source.hpp"
#include "campaign/lists/text_decoding.hpp"
#include "campaign/lists/xls_records.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/recipients/row_editing.hpp"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*);

namespace fs = std::filesystem;
using namespace ruvarivedo;

namespace {

// Bytes held by the program now, and the most since the last reset.
std::atomic<std::int64_t> live{0}, peak{0};
void on_malloc(const volatile void*, std::size_t size) {
  const std::int64_t now = live.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) + std::int64_t(size);
  std::int64_t p = peak.load(std::memory_order_relaxed);
  while (now > p && !peak.compare_exchange_weak(p, now, std::memory_order_relaxed)) {
  }
}
void on_free(const volatile void* ptr) {
  if (ptr) live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(ptr)), std::memory_order_relaxed);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

// xorshift64*: the same mutations on every machine.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
    return s * 2685821657736338717ull;
  }
  std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
};

void mutate_bytes(std::string& b, Rng& rng) {
  static const unsigned char interesting[] = {0, 1, 0x7F, 0x80, 0xFF, '<', '>', '"', ';', '\n', '9'};
  const std::size_t rounds = 1 + rng.below(4);
  for (std::size_t k = 0; k < rounds; ++k) {
    switch (rng.below(7)) {
      case 0:
        if (!b.empty()) b[rng.below(b.size())] ^= static_cast<char>(1u << rng.below(8));
        break;
      case 1:
        if (!b.empty()) b[rng.below(b.size())] = static_cast<char>(interesting[rng.below(sizeof interesting)]);
        break;
      case 2: b.resize(rng.below(b.size() + 1)); break;
      case 3: {  // a chunk repeated
        if (b.empty()) break;
        const std::size_t at = rng.below(b.size()), len = 1 + rng.below(std::min<std::size_t>(64, b.size() - at));
        const std::string chunk = b.substr(at, len);
        for (std::size_t i = 0, n = 1 + rng.below(20); i < n; ++i) b.insert(at, chunk);
        break;
      }
      case 4:  // a digit run made large
        for (std::size_t i = 0, at = rng.below(b.size() + 1); i < 8 && at < b.size(); ++at)
          if (b[at] >= '0' && b[at] <= '9') b.insert(at, "99999999"), i = 8;
        break;
      case 5:
        b.insert(rng.below(b.size() + 1), 1, static_cast<char>(rng.next() & 0xFF));
        break;
      default:
        if (b.size() > 1) b.erase(rng.below(b.size()), 1 + rng.below(std::min<std::size_t>(16, b.size() - 1)));
    }
  }
}

using Parts = std::vector<std::pair<std::string, std::string>>;

std::optional<Parts> unzip(const std::string& bytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  zip_error_fini(&err);
  if (!z) {
    if (src) zip_source_free(src);
    return std::nullopt;
  }
  Parts parts;
  for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
    zip_stat_t st;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !f) continue;
    // What inflates, not what the directory announces (a seed may lie about its sizes).
    std::string data;
    char buf[1 << 16];
    for (zip_int64_t got; data.size() < (std::size_t(64) << 20) && (got = zip_fread(f, buf, sizeof buf)) > 0;)
      data.append(buf, std::size_t(got));
    zip_fclose(f);
    parts.emplace_back(st.name, std::move(data));
  }
  zip_discard(z);
  return parts;
}

void write_zip(const fs::path& path, const Parts& parts) {
  int err = 0;
  fs::remove(path);
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return;
  for (const auto& [name, data] : parts)
    zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_OVERWRITE);
  zip_close(z);
}

struct Target {
  std::string name, ext;
  bool zip = false;
  std::vector<std::string> seeds;
};

// A campaign file with a few recipients, made by the store itself.
std::string campaign_seed(const fs::path& work) {
  const fs::path p = work / "seed.ruvarivedo";
  {
    auto doc = store::create_campaign_db(p, {"Nom", "Ville"});
    if (!doc) return {};
    store::CellRows rows;
    rows.add_row({"alice@exemple.fr", "Alice", "Lyon"});
    rows.add_row({"bob@exemple.com", "Bob", ""});
    const std::int64_t cols[] = {1, 2};
    const std::optional<bool> consents[] = {true, std::nullopt};
    store::TokenRun tokens(rows.size());
    (void)store::insert_cell_rows(*doc, rows, cols, consents, std::string("seed"), tokens);
  }
  return slurp(p);
}

// An old campaign with every table the conversion reads, a long memo among them (its value
// pages are chained) and a sending condition, for the Jet writer.
constexpr const char* legacy_seed_spec = R"({"tables": [
 {"name": "ADDRESSES", "columns": [{"name": "__recipientid", "type": "long"}, {"name": "e-mail", "type": "text"},
   {"name": "Nom", "type": "text"}, {"name": "Ville", "type": "text"}, {"name": "Notes", "type": "memo"},
   {"name": "Inscrit", "type": "datetime"}, {"name": "Score", "type": "double"}, {"name": "__highlightcolor", "type": "long"},
   {"name": "__sended", "type": "bool"}, {"name": "__npai", "type": "bool"}],
  "rows": [[5, "b@exemple.fr", "Martin", "Lyon", "court", 43528.5, 0.1, 25856, true, false],
           [null, "c@exemple.fr", "Durand", "   ", null, null, null, 255, false, true],
           [2, "a@exemple.fr", "Dupont", "Paris", "@LONG@", 43529.0, -3.5, 0, false, false]]},
 {"name": "EDB_MAILINGS", "columns": [{"name": "guid", "type": "text"}, {"name": "messagehtmltype", "type": "int"},
   {"name": "fieldfrom", "type": "text"}, {"name": "fieldsubject", "type": "text"}, {"name": "messagehtml", "type": "memo"},
   {"name": "messagexml", "type": "memo"}],
  "rows": [["{GUID-1}", 2, "moi@exemple.fr", "Bonjour [Nom]", "<p>Bonjour [Nom] de [Ville]</p>", "<design><img src=\"photo%201.png\"/></design>"]]},
 {"name": "EDB_PARAMS", "columns": [{"name": "trackinguid", "type": "text"}], "rows": [["old-uid"]]},
 {"name": "EDB_FILTERS", "columns": [{"name": "colorfilter", "type": "bool"}, {"name": "color3", "type": "bool"},
   {"name": "limitnbmails", "type": "int"}, {"name": "limitnbmailstxt", "type": "text"}, {"name": "filterfieldactive", "type": "bool"},
   {"name": "filterfieldtext", "type": "text"}, {"name": "filterfielddata", "type": "text"}],
  "rows": [[true, true, 1, " 250 ", true, "Ville égale Paris", "x||*||Ville||101||Paris"]]},
 {"name": "EDB_COLORS", "columns": [{"name": "colorcode", "type": "long"}, {"name": "colorlabel", "type": "text"}], "rows": [[16241537, "Clients"]]},
 {"name": "ATTACHMENTS", "columns": [{"name": "filepath", "type": "text"}, {"name": "perso", "type": "bool"}],
  "rows": [["C:\\docs\\tarif.pdf", false], ["C:\\Factures\\[Nom].pdf", true]]},
 {"name": "EDB_FUNCTIONS", "columns": [{"name": "functionname", "type": "text"}, {"name": "functionsql", "type": "memo"},
   {"name": "functionresultok", "type": "text"}, {"name": "functionresulterr", "type": "text"}],
  "rows": [["Civilité", "[Ville] = 'Paris'", "Cher [Nom]", "Bonjour"]]},
 {"name": "EDB_TESTSMAILS_NEW", "columns": [{"name": "avt_email", "type": "text"}], "rows": [["test@exemple.fr"]]},
 {"name": "LOGSHISTO", "columns": [{"name": "idenvoi", "type": "long"}, {"name": "senddate", "type": "datetime"},
   {"name": "test", "type": "bool"}, {"name": "nbmails", "type": "long"}, {"name": "nbenvoyes", "type": "long"},
   {"name": "methode", "type": "text"}, {"name": "idlot", "type": "long"}],
  "rows": [[1, 43528.4166, false, 3, 2, "api", 4521]]},
 {"name": "LOGSHISTO_RECIPIENTS", "columns": [{"name": "idenvoi", "type": "long"}, {"name": "recipientid", "type": "long"},
   {"name": "email", "type": "text"}, {"name": "sent", "type": "bool"}],
  "rows": [[1, 5, "b@exemple.fr", true]]}]})";

// The old campaign's database, bare and in an archive beside its message file and an image;
// none when the writer or mdbtools fail (a failure of the run).
std::optional<std::pair<std::string, std::string>> legacy_seeds(const fs::path& work, const fs::path& writer) {
  std::string spec = legacy_seed_spec;
  spec.replace(spec.find("@LONG@"), 6, std::string(5000, 'n'));
  const fs::path spec_path = work / "legacy-seed.json", db = work / "legacy-seed.edb";
  put(spec_path, spec);
  const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
  if (std::system(("python3 " + quoted(writer) + " " + quoted(spec_path) + " " + quoted(db)).c_str()) != 0) return std::nullopt;
  if (std::system(("mdb-export " + quoted(db) + " ADDRESSES > /dev/null").c_str()) != 0) return std::nullopt;
  const std::string database = slurp(db);
  const fs::path archive = work / "legacy-seed.emailing";
  write_zip(archive, {{"edb.edb", database}, {"message.html", "<p>Bonjour [Nom]</p>"}, {"photo 1.png", "\x89PNG\r\n"}});
  return std::pair{database, slurp(archive)};
}

// The archive with the database entry's uncompressed size, in its local header and in the
// central directory, set to `declared`: what a bomb or a damaged archive announces.
std::string with_lying_size(std::string zip, std::uint32_t declared) {
  const auto patch = [&](std::string_view signature, std::size_t offset) {
    const auto at = zip.find(signature);
    if (at == std::string::npos || at + offset + 4 > zip.size()) return;
    for (int i = 0; i < 4; ++i) zip[at + offset + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
  };
  patch(std::string_view("PK\x03\x04", 4), 22);
  patch(std::string_view("PK\x01\x02", 4), 24);
  return zip;
}

fs::path legacy_work;

// A sanitizer's report whose faulting frame (the first outside the sanitizer's own runtime) is in
// libmdb, as when it reads through a page link the file made up: the library's own crash.
bool crash_inside_access_library(const std::string& report) {
  for (std::size_t at = report.find("    #"); at != std::string::npos; at = report.find("    #", at + 1)) {
    const std::string frame = report.substr(at, report.find('\n', at) - at);
    if (frame.find("asan") != std::string::npos || frame.find("interceptor") != std::string::npos ||
        frame.find("sanitizer") != std::string::npos)
      continue;
    return frame.find("libmdb.so") != std::string::npos;
  }
  return false;
}

// Read, then converted into a new document, as the import of an old campaign does; false when a
// working copy of the archive's database stayed behind.
bool read_legacy(const fs::path& path) {
  const legacy::MessageDecoder decode = [](std::string bytes) {
    auto text = lists::encoding_from_label(std::move(bytes), std::nullopt);
    return text ? std::move(text->text) : std::string();
  };
  if (auto campaign = legacy::read_legacy_campaign(path, legacy_work, decode)) {
    if (auto doc = store::create_campaign_document(legacy_work)) {
      (void)legacy::convert_legacy_campaign(*doc, *campaign, "input.emailing");
      store::close_document(std::move(*doc));
    }
  }
  for (const auto& e : fs::directory_iterator(legacy_work))
    if (e.path().filename().string().starts_with("reprise-")) return false;
  return true;
}

records::Source source_for(const Target& t, const fs::path& path, const std::string& bytes) {
  if (t.name == "paste") return records::SourcePaste{bytes};
  if (t.name == "csv") return records::SourceCsv{path.string(), std::nullopt, std::nullopt, std::nullopt};
  if (t.name == "vcard") return records::SourceVcard{path.string()};
  if (t.name == "campaign") return records::SourceCampaign{path.string()};
  return records::SourceExcel{path.string(), std::nullopt, std::nullopt};
}

// One reading as the preview makes it; false when it went past its memory bound.
bool read_one(const Target& t, const fs::path& path, const std::string& bytes, std::int64_t& used) {
  const std::int64_t before = live.load();
  peak.store(before);
  if (t.name == "xls-records") {
    // The helper's reader in this process, where each mutation costs no process start.
    for (const auto& sheet : {std::optional<std::string>(), std::optional<std::string>("Autre feuille")})
      (void)lists::read_xls_bytes(bytes, sheet);
  } else if (t.name.starts_with("legacy")) {
    if (!read_legacy(path)) {
      std::fprintf(stderr, "%s: the working copy of %s stayed in %s\n", t.name.c_str(), path.c_str(), legacy_work.c_str());
      return false;
    }
  } else {
    auto table = lists::read_import_source(source_for(t, path, bytes), nullptr);
    if (table) {
      auto tally = lists::tally_rows(table->rows);
      auto preview = lists::preview_of(*table, tally, lists::propose_mapping(*table, tally, {}));
      (void)preview;
    }
    if (t.name == "csv") {  // the preview's own path through a CSV file, read as it streams
      if (auto csv = lists::CsvFile::open(path, std::nullopt, std::nullopt)) {
        std::vector<std::string_view> cells;
        for (;;) {
          auto more = csv->next(cells);
          if (!more || !*more) break;
        }
      }
    }
  }
  used = peak.load() - before;
  // What a reading may hold beside the file: a few times what the file unpacks to at most.
  const std::int64_t bound = (std::int64_t(256) << 20) + 64 * std::int64_t(bytes.size());
  return used <= bound;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  fs::path corpus, fixtures, work = "fuzz-work", replay, jet_writer;
  std::string replay_as;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (k == "--corpus") corpus = argv[i + 1];
    else if (k == "--fixtures") fixtures = argv[i + 1];
    else if (k == "--work") work = argv[i + 1];
    else if (k == "--replay") replay = argv[i + 1];
    else if (k == "--as") replay_as = argv[i + 1];
    else if (k == "--jet-writer") jet_writer = argv[i + 1];
  }
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  fs::create_directories(work);
  work = fs::absolute(work);  // the xls helper works from the root folder
  legacy_work = work / "legacy";
  fs::remove_all(legacy_work);
  fs::create_directories(legacy_work);
  // What an earlier run kept is not this run's finding.
  for (const auto& e : fs::directory_iterator(work)) {
    const std::string name = e.path().filename().string();
    if (name.find("-helper-fault-") != std::string::npos || name.find("-over-bound-") != std::string::npos ||
        name.find("-slow-") != std::string::npos)
      fs::remove(e.path());
  }

  std::vector<Target> targets = {{"csv", ".csv"},        {"paste", ".txt"},      {"vcard", ".vcf"},
                                 {"xlsx", ".xlsx", true}, {"ods", ".ods", true},  {"xls", ".xls"},
                                 {"xls-records", ".xls"},
                                 {"xlsb", ".xlsb", true}, {"campaign", ".ruvarivedo"},
                                 {"legacy", ".emailing", true}, {"legacy-db", ".edb"}};
  const std::map<std::string, std::vector<std::string>> fixture_files = {
      {"csv", {"contacts-1252.csv", "contacts-bom.csv"}}, {"paste", {"contacts-1252.csv"}},
      {"vcard", {"contacts.vcf"}},  {"xlsx", {"contacts.xlsx"}}, {"ods", {"contacts.ods"}},
      {"xls", {"contacts.xls", "formulas.xls", "formulas-biff5.xls", "dates-1904-biff5.xls", "protected.xls"}},
      {"xlsb", {"contacts.xlsb"}}};
  // The in-process xls target reads the same seeds as the helper's.
  const auto seeds_of = [](const std::string& name) { return name == "xls-records" ? std::string("xls") : name; };

  if (!replay.empty()) {
    for (auto& t : targets)
      if (t.name == replay_as) {
        std::int64_t used = 0;
        const bool within = read_one(t, replay, slurp(replay), used);
        std::printf("%s: %lld bytes at most%s\n", replay.c_str(), static_cast<long long>(used), within ? "" : " (past the bound)");
        return within ? 0 : 1;
      }
    std::fprintf(stderr, "--as: one of csv paste vcard xlsx ods xls xls-records xlsb campaign legacy legacy-db\n");
    return 2;
  }

  // The helpers' own reports go to files, read at the end.
  const fs::path child_logs = work / "helpers";
  fs::remove_all(child_logs);
  fs::create_directories(child_logs);
  const std::string child_asan = "detect_leaks=0:abort_on_error=1:log_path=" + (child_logs / "report").string();
  setenv("ASAN_OPTIONS", child_asan.c_str(), 1);
  setenv("UBSAN_OPTIONS", ("print_stacktrace=1:halt_on_error=1:log_path=" + (child_logs / "report").string()).c_str(), 1);

  int failures = 0;
  const auto old_campaign = legacy_seeds(work, jet_writer);
  if (!old_campaign) {
    std::fprintf(stderr, "no seed for the old campaigns: the Jet writer (--jet-writer %s) or mdb-export failed\n",
                 jet_writer.c_str());
    ++failures;
  }
  for (auto& t : targets) {
    if (old_campaign && t.name == "legacy") {
      // As made, with its database entry announcing less and more than it holds, and cut short.
      const std::string& archive = old_campaign->second;
      t.seeds.insert(t.seeds.end(), {archive, with_lying_size(archive, 4096), with_lying_size(archive, 0x7FFFFFFFu),
                                     archive.substr(0, archive.size() / 2)});
    }
    if (old_campaign && t.name == "legacy-db") {
      const std::string& db = old_campaign->first;
      t.seeds.insert(t.seeds.end(), {db, db.substr(0, db.size() / 2), db.substr(0, 4096 + 7)});
      if (db.size() > 3 * 4096 + 55) {
        std::string damaged = db;
        damaged[3 * 4096 + 55] = 0x40;  // in the definition page of ADDRESSES
        t.seeds.push_back(damaged);
      }
    }
    if (auto it = fixture_files.find(seeds_of(t.name)); it != fixture_files.end())
      for (const auto& f : it->second) t.seeds.push_back(slurp(fixtures / f));
    if (fs::is_directory(corpus / seeds_of(t.name)))
      for (const auto& e : fs::directory_iterator(corpus / seeds_of(t.name)))
        if (e.is_regular_file()) t.seeds.push_back(slurp(e.path()));
    if (t.name == "campaign") t.seeds.push_back(campaign_seed(work));
  }

  std::size_t helper_faults = 0;

  helper_faults = static_cast<std::size_t>(std::distance(fs::directory_iterator(child_logs), {}));
  const auto per_target = std::chrono::duration<double>(seconds / static_cast<double>(targets.size()));
  for (const auto& t : targets) {
    Rng rng{0x9E3779B97F4A7C15ull ^ std::hash<std::string>{}(t.name)};
    const fs::path path = work / ("input" + t.ext);
    std::vector<std::optional<Parts>> unpacked;
    for (const auto& s : t.seeds) unpacked.push_back(t.zip ? unzip(s) : std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    std::size_t runs = 0, refused = 0;
    std::int64_t most = 0;
    // Every seed as it is first, then mutations until the target's time is spent.
    for (std::size_t i = 0; t.seeds.size() && (i < t.seeds.size() || std::chrono::steady_clock::now() - start < per_target); ++i) {
      const std::size_t k = i % t.seeds.size();
      std::string bytes = t.seeds[k];
      if (i >= t.seeds.size()) {
        if (unpacked[k] && !unpacked[k]->empty() && rng.below(4) != 0) {
          Parts parts = *unpacked[k];
          mutate_bytes(parts[rng.below(parts.size())].second, rng);
          write_zip(path, parts);
          bytes = slurp(path);
        } else {
          mutate_bytes(bytes, rng);
        }
      }
      put(path, bytes);
      fs::remove(work / ("input" + t.ext + "-wal")), fs::remove(work / ("input" + t.ext + "-journal"));
      std::int64_t used = 0;
      const auto began = std::chrono::steady_clock::now();
      const bool within = read_one(t, path, bytes, used);
      // A slow reading is not a failure, but is kept to be looked at.
      if (std::chrono::steady_clock::now() - began > std::chrono::seconds(2)) {
        const fs::path kept = work / (t.name + "-slow-" + std::to_string(i) + t.ext);
        put(kept, bytes);
        std::fprintf(stderr, "%s: input %zu read slowly; kept as %s\n", t.name.c_str(), i, kept.c_str());
      }
      if (!within) {
        const fs::path kept = work / (t.name + "-over-bound-" + std::to_string(i) + t.ext);
        put(kept, bytes);
        std::fprintf(stderr, "%s: input %zu took %lld bytes, past its bound; kept as %s\n", t.name.c_str(), i,
                     static_cast<long long>(used), kept.c_str());
        ++failures;
      }
      if (t.name == "xls" || t.name.starts_with("legacy")) {
        // A fault met inside a helper: kept, so that it can be replayed.
        const auto reports = static_cast<std::size_t>(std::distance(fs::directory_iterator(child_logs), {}));
        if (reports > helper_faults) put(work / (t.name + "-helper-fault-" + std::to_string(i) + t.ext), bytes);
        helper_faults = reports;
      }
      most = std::max(most, used);
      ++runs;
      (void)refused;
    }
    std::printf("%-9s %6zu inputs from %zu seeds, at most %.1f MB held\n", t.name.c_str(), runs, t.seeds.size(),
                static_cast<double>(most) / 1e6);
    std::fflush(stdout);
  }

  // The helpers' reports: a crash inside the Access library is the library's, and what the
  // helper process is there to contain; anything else was met in our own code, and is a fault.
  std::size_t contained = 0;
  for (const auto& e : fs::directory_iterator(child_logs)) {
    const std::string report = slurp(e.path());
    if (crash_inside_access_library(report)) {
      ++contained;
      continue;
    }
    std::fprintf(stderr, "helper report:\n%s\n", report.c_str());
    ++failures;
  }
  if (contained) std::printf("%zu crashes inside the Access library, contained by its helper process\n", contained);
  if (failures) std::fprintf(stderr, "%d failures\n", failures);
  return failures ? 1 : 0;
}
