#pragma once
// The state of the "Filtres & envoi" page in one object.
#include "base/cmd_error.hpp"
#include "campaign/records/send_records.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::sending {

Result<SendState> build_send_state(store::CampaignDoc& doc);

}  // namespace ruvarivedo::sending
