// Times the step bar's summary (`steps`: the whole offline checklist) on a generated campaign,
// and writes the SQL that the same work runs, for the sqlite3 shell to time as the anchor:
//   steps_bench <campaign-file>            best of five runs of the body, each after a row edit, in
//                                          milliseconds
//   steps_bench <campaign-file> <sql-out>  writes the anchor's statements
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "campaign/bodies/checklist_bodies.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "selection_sql.hpp"

using namespace ruvarivedo;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <campaign-file> [<sql-out>]\n", argv[0]);
    return 2;
  }
  auto doc = store::open_campaign_db(argv[1]);
  if (!doc) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], doc.error().message.c_str());
    return 1;
  }
  if (argc >= 3) {
    auto columns = store::list_columns(doc->conn);
    std::ofstream sql(argv[2]);
    sql << ".output /dev/null\n"
        << "SELECT value FROM settings WHERE key IN ('filters', 'batches', 'tracking', 'consent', 'personalAttachment', "
           "'messageOptions', 'listSource', 'functions');\n"
        << "SELECT from_email, from_name, reply_to, subject, html, editor_ref, editor_mode, editor_source FROM message "
           "WHERE id = 1;\n"
        << selection_sql(*columns) << ";\n"
        << fmt::format("SELECT state, COUNT(*) FROM ({}) GROUP BY state;\n", store::STATE_QUERY)
        << "SELECT id, label, merge_key, position, width FROM columns ORDER BY position, id;\n"
        << "SELECT id, file_name, content_type, length(data) FROM attachments ORDER BY id;\n"
        << "SELECT * FROM sendings ORDER BY id;\n";
    return 0;
  }
  bodies::DocCallContext ctx;
  ctx.doc = std::make_shared<store::DocSlot>();
  ctx.doc->doc = std::make_shared<store::CampaignDoc>(std::move(*doc));
  double best = 1e18;
  std::size_t points = 0;
  for (int round = 0; round < 5; ++round) {
    // The shell asks after an edit: one row changed, so nothing the document keeps of its rows'
    // states from the round before can be reused.
    if (!ctx.doc->doc->conn.exec("UPDATE recipients SET block_reason = block_reason WHERE id = (SELECT MIN(id) FROM "
                                 "recipients)")) {
      std::fprintf(stderr, "steps: the row edit failed\n");
      return 1;
    }
    auto t0 = Clock::now();
    auto reply = bodies::steps(ctx);
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!reply) {
      std::fprintf(stderr, "steps: %s\n", reply.error().message.c_str());
      return 1;
    }
    points = reply->points.size();
  }
  std::printf("%.1f %zu\n", best, points);
  return 0;
}
