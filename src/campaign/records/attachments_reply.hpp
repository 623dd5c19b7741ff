#pragma once
// What every attachment sub-command answers: the campaign's files, the Cloud links noted for the
// message, the refreshed information and the check of the personal attachment; with what the
// adding refused, or the link of the file just put in the Cloud.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/records/attachment_records.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/personal_attachment_records.hpp"

namespace ruvarivedo::records {

struct AttachmentsState {
  std::vector<message::Attachment> attachments;
  // The `cloudFiles` setting as the message step stored it.
  std::vector<nlohmann::json> cloudFiles;
  DocInfo info;
  std::optional<store::PersonalCheck> personal;
  std::optional<std::vector<std::string>> errors;  // attachment_add: one message per file refused
  std::optional<std::string> uploaded;             // api_cloud_upload: the public link
};
constexpr auto describe(args::Of<AttachmentsState>) {
  return args::record("AttachmentsState", args::req("attachments", &AttachmentsState::attachments),
                      args::req("cloudFiles", &AttachmentsState::cloudFiles), args::req("info", &AttachmentsState::info),
                      args::req("personal", &AttachmentsState::personal),
                      args::omit_when_none(args::req("errors", &AttachmentsState::errors)),
                      args::omit_when_none(args::req("uploaded", &AttachmentsState::uploaded)));
}

}  // namespace ruvarivedo::records
