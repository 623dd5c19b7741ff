// Reading large arguments: the compiled message of `editor_saved` (5 MB of HTML) and 100,000 rows
// of `rows_insert`. Reading moves texts and lists out of the JSON value; the copy figures beside
// them are what a reading that copies would cost.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "campaign/commands/args.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/row_args.hpp"

namespace {

using nlohmann::json;
using namespace ruvarivedo;

json html_args() {
  std::string html;
  html.reserve(5 << 20);
  while (html.size() < (5u << 20)) html += "<p style=\"margin:0\">Bonjour {{Prénom}}, voici nos nouveautés.</p>\n";
  json a = json::object();
  a["html"] = std::move(html);
  a["subject"] = "Nouveautés";
  a["mode"] = "blocks";
  return a;
}

json rows_args(int n) {
  json rows = json::array();
  auto& items = rows.get_ref<json::array_t&>();
  items.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    json row = json::object();
    row["email"] = "prenom.nom" + std::to_string(i) + "@exemple-de-domaine.fr";
    row["values"] = json::array({json::array({1, "Prénom " + std::to_string(i)}), json::array({2, "Nom de famille"})});
    row["consent"] = i % 3 == 0 ? json(true) : json(nullptr);
    items.push_back(std::move(row));
  }
  json a = json::object();
  a["rows"] = std::move(rows);
  a["source"] = "collage";
  return a;
}

void BM_ParseArgs_Html5MB(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    json a = html_args();
    state.ResumeTiming();
    auto saved = commands::parse_args<records::Saved>(std::move(a));
    benchmark::DoNotOptimize(saved);
    state.PauseTiming();
    saved = {};  // freeing is not part of the reading
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * (5 << 20));
}
BENCHMARK(BM_ParseArgs_Html5MB)->Unit(benchmark::kMicrosecond);

void BM_CopyHtml5MB(benchmark::State& state) {
  json a = html_args();
  for (auto _ : state) {
    std::string html = a["html"].get<std::string>();
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * (5 << 20));
}
BENCHMARK(BM_CopyHtml5MB)->Unit(benchmark::kMicrosecond);

void BM_ParseArgs_RowsInsert100k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    json a = rows_args(100000);
    state.ResumeTiming();
    auto insert = commands::parse_args<records::Insert>(std::move(a));
    benchmark::DoNotOptimize(insert);
    state.PauseTiming();
    insert = {};
    a = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_ParseArgs_RowsInsert100k)->Unit(benchmark::kMillisecond);

// The same rows read from a copy of the value (what a reader taking a const value pays).
void BM_CopyThenParseArgs_RowsInsert100k(benchmark::State& state) {
  json a = rows_args(100000);
  for (auto _ : state) {
    auto insert = commands::parse_args<records::Insert>(json(a));
    benchmark::DoNotOptimize(insert);
    state.PauseTiming();
    insert = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_CopyThenParseArgs_RowsInsert100k)->Unit(benchmark::kMillisecond);

// For scale: parsing the JSON text of those rows, as the bridge does before the reading.
void BM_JsonTextParse_RowsInsert100k(benchmark::State& state) {
  std::string text = rows_args(100000).dump();
  for (auto _ : state) {
    json a = json::parse(text);
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_JsonTextParse_RowsInsert100k)->Unit(benchmark::kMillisecond);

}  // namespace
