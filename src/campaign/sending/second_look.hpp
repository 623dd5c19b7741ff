#pragma once
// Two copies of one campaign that start their sendings within the look-up's round trip both find
// nothing on the service and both post. Once the first request of a real sending is answered, the
// service is asked again: a sending of this campaign's name that appeared meanwhile, that the file
// does not know and that is not this one, was started by another copy. Of the two, the one the
// service numbered first goes on; the other posts nothing more.
#include <cstdint>
#include <optional>
#include <string>

#include "account/api_access.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::sending {

// The sentence that stops the rest of the sending on the campaign whose working copy is
// `work_db_path`, whose own sending on the service is `own_id`; nothing when the service shows no
// other sending numbered before it, or cannot be asked (the look-up before the sending answered already). The
// document lock is not held while the service is asked.
std::optional<std::string> sending_started_elsewhere(const account::ApiAccess& api, const store::DocState& state,
                                                     const std::string& work_db_path,
                                                     const std::optional<std::int64_t>& own_id);

}  // namespace ruvarivedo::sending
