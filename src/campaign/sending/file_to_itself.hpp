#pragma once
// A real sending leaves only from a campaign file that no other instance has open, only from a
// document that found nobody else holding the file when it took it, and only from a document that
// knows every sending saved to that file: two instances that both sent one
// campaign would reach its recipients twice. Checked before anything is posted and before each
// batch of a plan. A test, and a campaign that has no file on disk (new, or in the Cloud), are not
// concerned.
#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::sending {

Result<void> check_file_to_itself(store::CampaignDoc& doc);

}  // namespace ruvarivedo::sending
