#include "campaign/bodies/account_bodies.hpp"

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/sending/sending_records.hpp"
#include "campaign/store/db_result.hpp"
#include "campaign/store/email_address.hpp"
#include "campaign/store/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {

Result<std::string> check_domain_name(std::string_view typed) {
  std::string_view trimmed = base::trim_unicode_space(typed);
  std::string_view name = trimmed;
  while (name.ends_with('.')) name.remove_suffix(1);
  std::string lower = store::unicode_lower(name);
  if (store::is_valid_domain(lower)) return lower;
  return std::unexpected(cmd_error("« {domain} » n'est pas un nom de domaine valide (exemple : mon-entreprise.fr).",
                                   {{"domain", std::string(trimmed)}}));
}

Result<records::DocInfo> mark_scheduled_cancelled(DocCallContext& ctx, const std::vector<std::int64_t>& api_ids) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::DocInfo> {
    for (std::int64_t id : api_ids)
      TRY(store::db(doc.conn.run("UPDATE sendings SET status = 'cancelled' WHERE api_sending_id = ?1 AND status <> "
                                "'cancelled'",
                                std::to_string(id))));
    return refreshed_info(doc);
  });
}

Result<records::Batches> batches_for_check(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) { return sending::read_batches_setting(doc); });
}

}  // namespace ruvarivedo::bodies
