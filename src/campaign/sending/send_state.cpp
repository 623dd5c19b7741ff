/*
 * Collects what the campaign holds about its filters, settings and past sendings in one pass of
 * reads over the open document. The reads run one after another and the first that fails ends the
 * build with its error, so the caller gets a complete state or none.
 */
#include "campaign/sending/send_state.hpp"

#include "base/try.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/file/settings_and_message.hpp"

namespace ruvarivedo::sending {

Result<SendState> build_send_state(store::CampaignDoc& doc) {
  auto filters = TRY(get_filters(doc));
  // Keeps the counts alone, not the selected recipients. They come from the very filters returned
  // beside them, so the two agree.
  auto selection = TRY(select_send_recipients(doc, filters, false)).counts;
  auto consent = TRY(read_consent_setting(doc));
  auto tracking = TRY(read_tracking_setting(doc));
  auto tracking_locked = TRY(has_real_sending(doc));
  auto blockers = TRY(presend_blockers(doc));
  auto test_addresses = TRY(list_test_addresses(doc));
  auto sendings = TRY(list_sendings(doc));
  // May be absent, which is no error: the state then carries a JSON null.
  auto stats = TRY(store::get_setting(doc, "stats"));
  auto events_at = TRY(events_refreshed_at(doc));
  auto batches = TRY(read_batches_setting(doc));
  return SendState{.filters = std::move(filters),
                   .selection = selection,
                   .consent = std::move(consent),
                   .consentTextVersion = store::consent_text_version,
                   .tracking = std::move(tracking),
                   .trackingLocked = tracking_locked,
                   .blockers = std::move(blockers),
                   .testAddresses = std::move(test_addresses),
                   .sendings = std::move(sendings),
                   .stats = stats ? std::move(*stats) : nlohmann::json(nullptr),
                   .eventsRefreshedAt = std::move(events_at),
                   .batches = std::move(batches),
                   .elsewhere = doc.elsewhere};
}

}  // namespace ruvarivedo::sending
