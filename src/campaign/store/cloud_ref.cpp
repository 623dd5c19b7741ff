/*
 * Turns a cloud reference into a document key and a readable folder path.
 */
#include "campaign/store/cloud_ref.hpp"

namespace ruvarivedo::store {

std::string cloud_doc_key(const CloudRef& ref) {
  std::string key = "cloud:" + ref.account + ":" + ref.folder;
  // Folders "a" and "a/" give the same key.
  if (ref.folder.empty() || ref.folder.back() != '/') key += '/';
  return key + ref.name;
}

std::string cloud_folder_label(const CloudRef& ref) {
  std::string label = "Cloud";
  std::string_view rest = ref.folder;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    // Empty segments are skipped: "/a//b/" reads "Cloud › a › b".
    if (!seg.empty()) {
      label += " \u203a ";
      label += seg;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return label;
}

}  // namespace ruvarivedo::store
