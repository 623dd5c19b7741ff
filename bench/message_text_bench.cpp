// Link tagging and the plain text of HTML over 5 MB: a newsletter full of links, and a hostile
// text of tags that never close. The anchor is one pass that only finds every "<" of the same
// text and copies it, the least any scanner of these tags must do; the naive figures run the
// link pattern itself over the whole hostile text, at two sizes, to show what the scanner avoids.
#include <benchmark/benchmark.h>

#include <string>

#include "tag_anchor.hpp"

#include "campaign/message/html_text.hpp"
#include "campaign/message/message_options.hpp"
#include "campaign/message/text_patterns.hpp"

namespace {

using namespace ruvarivedo::message;

const std::string& newsletter() {
  static const std::string s = [] {
    std::string html = "<html><body>";
    int i = 0;
    while (html.size() < (5u << 20))
      html += "<p style=\"margin:0\">Bonjour {{Prénom}}, <a class=\"btn\" href=\"https://www.exemple.fr/produit/" +
              std::to_string(i++) + "?ref=news&amp;x=1#haut\">voici</a> nos nouveautés&nbsp;!<br></p>\n<div>"
              "<a href=\"mailto:contact@exemple.fr\">écrire</a></div>\n";
    return html + "</body></html>";
  }();
  return s;
}

std::string hostile_text(std::size_t size) {
  std::string s;
  while (s.size() < size) s += "<a x='<br <p <div title=\"<a href=";
  return s;
}

const std::string& hostile() {
  static const std::string s = hostile_text(5u << 20);
  return s;
}

UtmPairs pairs() {
  MessageOptions o;
  o.utm.enabled = true;
  return *utm_parameters(o, "Nouveautés d'été");
}

void BM_Anchor_Newsletter5MB(benchmark::State& state) {
  std::string out;
  for (auto _ : state) benchmark::DoNotOptimize(tag_anchor_pass(newsletter(), out));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(newsletter().size()));
}
void BM_Utm_Newsletter5MB(benchmark::State& state) {
  auto p = pairs();
  for (auto _ : state) benchmark::DoNotOptimize(add_utm_to_links(newsletter(), p));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(newsletter().size()));
}
void BM_Text_Newsletter5MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(html_fragment_to_text(newsletter()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(newsletter().size()));
}
void BM_Anchor_Hostile5MB(benchmark::State& state) {
  std::string out;
  for (auto _ : state) benchmark::DoNotOptimize(tag_anchor_pass(hostile(), out));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hostile().size()));
}
void BM_Utm_Hostile5MB(benchmark::State& state) {
  auto p = pairs();
  for (auto _ : state) benchmark::DoNotOptimize(add_utm_to_links(hostile(), p));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hostile().size()));
}
void BM_Text_Hostile5MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(html_fragment_to_text(hostile()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hostile().size()));
}
// The link pattern run from every position, as a plain global replace would: on text whose
// tags never close each attempt reads to the end.
void BM_NaivePattern_Hostile(benchmark::State& state) {
  std::string text = hostile_text(std::size_t(state.range(0)));
  for (auto _ : state) {
    std::size_t pos = 0, found = 0;
    ruvarivedo::base::Matcher m(patterns::link_href());
    for (; m.find(text, pos); pos = m.next_start()) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// The same pattern over the newsletter, matches found only (nothing rewritten).
void BM_NaivePattern_Newsletter5MB(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t pos = 0, found = 0;
    ruvarivedo::base::Matcher m(patterns::link_href());
    for (; m.find(newsletter(), pos); pos = m.next_start()) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(newsletter().size()));
}
void BM_Utm_HostileSized(benchmark::State& state) {
  std::string text = hostile_text(std::size_t(state.range(0)));
  auto p = pairs();
  for (auto _ : state) benchmark::DoNotOptimize(add_utm_to_links(text, p));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Anchor_Newsletter5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utm_Newsletter5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Newsletter5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_Hostile5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utm_Hostile5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Hostile5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaivePattern_Hostile)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaivePattern_Newsletter5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utm_HostileSized)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
