/*
 * Refuses a path that stat, following links, finds to be neither a regular file nor a folder; a
 * failed stat lets the path through.
 */
#include "options/regular_file.hpp"

#include <sys/stat.h>

#include "base/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::options {

Result<void> refuse_special_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
  return std::unexpected(cmd_error("« {path} » n'est pas un fichier ordinaire.", {{"path", base::utf8_lossy(path.string())}}));
}

}  // namespace ruvarivedo::options
