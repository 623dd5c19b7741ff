// The checklist's reading of a 5 MB message: plain text, links, images, example texts and the
// misleading-link test, over a newsletter full of links and images and over a hostile text of
// anchors, style blocks, comments and images that never close. The anchor is the same one-pass
// copy that finds every "<" (the least any scanner of these tags must do); the ratio of each
// figure to the anchor of the same text is what to watch, and it must not grow with the size.
#include <benchmark/benchmark.h>

#include <string>

#include "tag_anchor.hpp"

#include "campaign/message/check_text.hpp"

namespace {

using namespace ruvarivedo::message;

const std::string& checked_newsletter() {
  static const std::string s = [] {
    std::string html = "<html><head><title>Lettre</title><style>p{margin:0}</style></head><body>";
    int i = 0;
    for (; html.size() < (5u << 20); ++i)
      html += "<!-- bloc " + std::to_string(i) + " --><p>Bonjour {{Prénom}}, <a class=\"btn\" href=\"https://www.exemple.fr/p/" +
              std::to_string(i) + "?ref=news&amp;x=1\">www.exemple.fr</a> et <a href='https://autre.test/'>exemple.fr</a>"
              "&nbsp;! <img src=\"https://cdn.exemple.fr/i/logo.png\" alt=\"Logo\"><img src=photo.jpg></p>\n";
    return html + "</body></html>";
  }();
  return s;
}

std::string unclosed_text(std::size_t size) {
  std::string s;
  while (s.size() < size) s += "<a href=x <style <!-- <img src=y <title t <a>";
  return s;
}

const std::string& unclosed() {
  static const std::string s = unclosed_text(5u << 20);
  return s;
}

// What the checklist asks of the toolkit for one message.
std::size_t read_message(const std::string& html) {
  const auto text = html_to_text(html);
  const auto links = extract_links(html);
  const auto images = extract_images(html);
  return text.size() + links.size() + images.size() + placeholder_samples(text, 5).size() +
         link_mismatch_messages(links).size() + unhosted_image_srcs(images).size() + images_without_alt(images).size();
}

void BM_CheckAnchor_Newsletter5MB(benchmark::State& state) {
  std::string out;
  for (auto _ : state) benchmark::DoNotOptimize(tag_anchor_pass(checked_newsletter(), out));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(checked_newsletter().size()));
}
void BM_CheckText_Newsletter5MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_message(checked_newsletter()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(checked_newsletter().size()));
}
void BM_CheckAnchor_Unclosed5MB(benchmark::State& state) {
  std::string out;
  for (auto _ : state) benchmark::DoNotOptimize(tag_anchor_pass(unclosed(), out));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(unclosed().size()));
}
void BM_CheckText_Unclosed5MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_message(unclosed()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(unclosed().size()));
}
// Two sizes of the hostile text: the time per byte stays the same when every scan is one pass.
void BM_CheckText_UnclosedSized(benchmark::State& state) {
  const std::string text = unclosed_text(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(read_message(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_CheckAnchor_Newsletter5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckText_Newsletter5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAnchor_Unclosed5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckText_Unclosed5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckText_UnclosedSized)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
