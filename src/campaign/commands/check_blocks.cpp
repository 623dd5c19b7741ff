// The pre-send check sub-commands. The campaign is read under the document lock; the editor
// server and the API are asked with the lock released, so the campaign stays usable meanwhile.
#include "campaign/bodies/body_frame.hpp"
#include "campaign/bodies/checklist_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/message/antispam_analysis.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/store/doc_info.hpp"
#include "campaign/store/rows.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

Result<json> antispam_run(DocCallContext& ctx, records::AntispamRunArgs&& a) {
  auto input = TRY(bodies::with_open_doc(ctx, [](store::CampaignDoc& doc) -> Result<message::AntispamInput> {
    auto row = TRY(store::read_message(doc));
    return message::AntispamInput{.from_email = row.from_email.value_or(""),
                                  .from_name = row.from_name.value_or(""),
                                  .reply_to = row.reply_to.value_or(""),
                                  .subject = row.subject.value_or(""),
                                  .html = row.html.value_or("")};
  }));
  auto api = TRY(bodies::require_api_access(ctx));
  if (!api.token)
    return std::unexpected(cmd_error("Connectez-vous avec votre compte Rovure pour lancer l'analyse antispam."));
  auto analysis = TRY(message::run_antispam_analysis(a.editorUrl, *api.token, input));
  return json{{"analysis", json(analysis)}, {"at", store::now_utc_string()}};
}

}  // namespace

void add_check_blocks(Catalogue& c) {
  c.add<&antispam_run>("antispam_run", uses_api);
  c.add<&bodies::checklist_run>("checklist_run", uses_api);
  c.add<&bodies::steps>("steps");
}

}  // namespace ruvarivedo::commands
