#include "campaign/sending/send_state.hpp"

#include "base/try.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/file/settings_and_message.hpp"

namespace ruvarivedo::sending {

Result<SendState> build_send_state(store::CampaignDoc& doc) {
  SendState s;
  s.filters = TRY(get_filters(doc));
  s.selection = TRY(select_send_recipients(doc, s.filters, false)).counts;
  s.consent = TRY(read_consent_setting(doc));
  s.consentTextVersion = store::consent_text_version;
  s.tracking = TRY(read_tracking_setting(doc));
  s.trackingLocked = TRY(has_real_sending(doc));
  s.blockers = TRY(presend_blockers(doc));
  s.testAddresses = TRY(list_test_addresses(doc));
  s.sendings = TRY(list_sendings(doc));
  auto stats = TRY(store::get_setting(doc, "stats"));
  s.stats = stats ? std::move(*stats) : nlohmann::json(nullptr);
  s.eventsRefreshedAt = TRY(events_refreshed_at(doc));
  s.batches = TRY(read_batches_setting(doc));
  s.elsewhere = doc.elsewhere;
  return s;
}

}  // namespace ruvarivedo::sending
