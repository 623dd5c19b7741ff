#pragma once
// What the store does with references to campaign files in the Cloud space.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cmd_error.hpp"
#include "campaign/records/cloud_ref.hpp"

namespace ruvarivedo::store {

using records::CloudRef;

// A reference made for a document just opened or saved in the Cloud: no size, no date.
inline CloudRef new_cloud_ref(std::string account, std::string folder, std::string name) {
  return CloudRef{std::move(account), std::move(folder), std::move(name), {}, 0};
}

// "cloud:" account ":" folder (ending with "/") name: the identity of a Cloud document where a
// file path is expected.
std::string cloud_doc_key(const CloudRef& ref);
// "Cloud › segment › segment" for the folder of a reference.
std::string cloud_folder_label(const CloudRef& ref);

// A name proposed for a campaign file: trimmed, given ".<extension>" unless it already ends with
// it (in any letter case), then checked: not empty, at most 200 characters, none of < > : " / \ |
// ? * nor a control character, no final dot or space, no name Windows reserves; with
// `cloud_rules`, also only characters windows-1252 can write. The checked name, or why not.
Result<std::string> check_cloud_name(std::string_view name, std::string_view extension, bool cloud_rules);

}  // namespace ruvarivedo::store
