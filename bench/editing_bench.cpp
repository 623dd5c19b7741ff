// Recipient editing at scale: a 100,000-row insert, the undo of a 100,000-row delete, and the
// document information after one edit of a 1,000,000-row campaign (a user cell, then an address).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruvarivedo;
using namespace ruvarivedo::store;

// Measures three recipient edits on real campaign files, each benchmark working in its own
// temporary directory. The directory object is declared before any document, so the document is
// destroyed first and its files are removed after it. Preparation runs with the timer paused or
// before the loop, and a failed step aborts the run, so no figure comes from work that did not
// happen. Small inputs go through the store's insert call, while the large lists are filled by one
// SQL statement.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ruvarivedo-bench-XXXXXX").string();
    // mkdtemp replaces the six trailing X's in place, so it needs a writable buffer and a template
    // that ends with them.
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the program.
    fs::remove_all(path, ec);
  }
};

CampaignDoc new_doc(const TempDir& dir, const std::string& name) {
  // rows() gives values for columns 1 to 3 and fill() for c1 and c2, in the order of these labels;
  // a change here must be carried to both.
  auto doc = create_campaign_db(dir.path / name, {"Nom", "Prénom", "Ville"});
  if (!doc) std::abort();
  return std::move(*doc);
}

std::vector<records::RowIn> rows(int n) {
  std::vector<records::RowIn> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i)
    out.push_back(records::RowIn{"client" + std::to_string(i) + "@exemple.fr",
                                 {{1, "Nom " + std::to_string(i)}, {2, "Prénom"}, {3, "Paris"}},
                                 std::nullopt});
  return out;
}

// Fast fill for the large campaign: one statement, outside any undo step.
void fill(CampaignDoc& doc, int n) {
  auto sql = "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
             ") INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1, c2) "
             "SELECT 'd' || printf('%020d', i), 'c' || i || '@exemple.fr', 'c' || i || '@exemple.fr', 'exemple.fr', 1, "
             "'n', 'n', 'Nom ' || i, 'P' FROM k";
  if (!doc.conn.exec(sql)) std::abort();
  if (!close_undo_step(doc)) std::abort();  // forgets what was logged outside a step
  if (!refresh_view_ids(doc)) std::abort();
  mark_clean(doc);
}

void BM_Insert100k(benchmark::State& state) {
  TempDir dir;
  const auto input = rows(100000);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The round number gives a new file each time, so every insert starts from an empty campaign.
    CampaignDoc doc = new_doc(dir, "insert" + std::to_string(round++) + ".ruvarivedo");
    if (!begin_undo_step(doc, "l'ajout de destinataires")) std::abort();
    state.ResumeTiming();
    auto ids = insert_recipients(doc, input, std::nullopt);
    // Closing the step is inside the timed part: the figure is that of an insert that can be
    // undone.
    if (!ids || !close_undo_step(doc)) std::abort();
    benchmark::DoNotOptimize(ids->size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
// A fixed count keeps the library from choosing a larger one, as each round needs a costly
// preparation.
BENCHMARK(BM_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UndoDelete100k(benchmark::State& state) {
  TempDir dir;
  CampaignDoc doc = new_doc(dir, "undo.ruvarivedo");
  fill(doc, 100000);
  for (auto _ : state) {
    state.PauseTiming();
    if (!begin_undo_step(doc, "la suppression")) std::abort();
    // Deletes the whole list again each round; this works because the timed undo of the round
    // before has put the rows back.
    if (!delete_rows(doc, records::TargetAll{}) || !close_undo_step(doc)) std::abort();
    state.ResumeTiming();
    auto label = undo_steps(doc, UndoDirection::Undo);
    // Two failures are told apart: no result is an error, and a result holding no label means
    // nothing was undone.
    if (!label || !*label) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_UndoDelete100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DocInfoAfterEdit1M(benchmark::State& state) {
  TempDir dir;
  CampaignDoc doc = new_doc(dir, "info.ruvarivedo");
  fill(doc, 1000000);
  if (!build_doc_info(doc)) std::abort();  // as when the campaign is opened
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!begin_undo_step(doc, "la modification de la cellule")) std::abort();
    // The round number makes each value new, so every round is a real change of the cell.
    if (!update_email(doc, 500000, records::FieldColumn{1}, "Édité " + std::to_string(round++))) std::abort();
    state.ResumeTiming();
    auto info = build_doc_info(doc);
    if (!info) std::abort();
    benchmark::DoNotOptimize(info->counts.total);
  }
}
BENCHMARK(BM_DocInfoAfterEdit1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// An address edit can change states: the counts are made again.
void BM_DocInfoAfterAddressEdit1M(benchmark::State& state) {
  TempDir dir;
  CampaignDoc doc = new_doc(dir, "info-address.ruvarivedo");
  fill(doc, 1000000);
  if (!build_doc_info(doc)) std::abort();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!begin_undo_step(doc, "la modification de l'adresse")) std::abort();
    if (!update_email(doc, 500000, records::FieldEmail{}, "edite" + std::to_string(round++) + "@exemple.fr")) std::abort();
    state.ResumeTiming();
    auto info = build_doc_info(doc);
    if (!info) std::abort();
    benchmark::DoNotOptimize(info->counts.total);
  }
}
BENCHMARK(BM_DocInfoAfterAddressEdit1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
