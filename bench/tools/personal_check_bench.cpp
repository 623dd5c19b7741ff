// Times the check that a one-file-per-recipient pattern was confirmed here for the list as it
// stands (a digest of every row's address and of the cells its file name takes) on a generated
// campaign file, beside the sending's recipient selection over the same list: the pass every
// sending makes anyway. The check runs once per sending and once per look at the attachments.
//   personal_check_bench <campaign-file>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "campaign/sending/selection.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/recipients/columns.hpp"

using namespace ruvarivedo;
using Clock = std::chrono::steady_clock;

namespace {
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: personal_check_bench <campaign-file>\n"), 2;
  auto doc = store::open_campaign_db(argv[1]);
  if (!doc) return std::fprintf(stderr, "cannot open %s\n", argv[1]), 1;
  auto columns = store::list_columns(doc->conn);
  if (!columns || columns->empty()) return std::fprintf(stderr, "no column in %s\n", argv[1]), 1;
  const std::string pattern = "/tmp/factures/{{" + columns->front().label + "}}.pdf";
  if (auto set = store::set_personal_attachment(doc->conn, pattern); !set)
    return std::fprintf(stderr, "%s\n", set.error().message.c_str()), 1;
  double ours = 1e18, anchor = 1e18;
  std::uint64_t selected = 0;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    auto confirmed = store::personal_attachment_confirmed(doc->conn, pattern);
    ours = std::min(ours, ms_since(t0));
    if (!confirmed || !*confirmed) return std::fprintf(stderr, "the pattern is not confirmed\n"), 1;
    t0 = Clock::now();
    auto sel = sending::select_send_recipients(*doc, {});
    anchor = std::min(anchor, ms_since(t0));
    if (!sel) return std::fprintf(stderr, "%s\n", sel.error().message.c_str()), 1;
    selected = sel->counts.selected;
  }
  std::printf("confirmation check of a pattern over the list (%llu selected): %.0f ms; the sending's selection %.0f ms; "
              "ratio %.2f\n",
              static_cast<unsigned long long>(selected), ours, anchor, ours / anchor);
  // What an edit made here pays for the pattern once the session knows it: no pass over the list.
  if (auto learned = store::learn_personal_pattern(*doc); !learned)
    return std::fprintf(stderr, "%s\n", learned.error().message.c_str()), 1;
  double edit = 1e18;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    auto learned = store::learn_personal_pattern(*doc);
    edit = std::min(edit, ms_since(t0));
    if (!learned) return std::fprintf(stderr, "%s\n", learned.error().message.c_str()), 1;
  }
  std::printf("an edit's look at the known pattern: %.3f ms; ratio to the selection %.5f\n", edit, edit / anchor);
  return 0;
}
