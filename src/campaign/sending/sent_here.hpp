#pragma once
// This computer keeps, in its working folder and outside any campaign file, which campaign made
// each sending of the service it learnt the id of: a sending of the service under a campaign's
// name that another campaign made here (another file of the same title in the same minute, a
// follow-up, its parent) is not one of this campaign's, whatever the file knows.
#include <string>
#include <string_view>
#include <vector>

#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::sending {

// Best effort: a line that cannot be written only loses the telling apart.
void note_sent_here(store::CampaignDoc& doc, std::string_view service_id);
// The service ids of the sendings that other campaigns than `doc` made from this computer.
std::vector<std::string> sent_here_by_others(store::CampaignDoc& doc);

}  // namespace ruvarivedo::sending
