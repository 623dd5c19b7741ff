#pragma once
// What the system says went wrong with a file, a folder or the disk, in the interface's words: the
// C library's own texts are English and reach nobody.
#include <string>

namespace ruvarivedo::i18n {

// The reason for `err` (an errno value), translated like every other message.
std::string system_error_text(int err);

}  // namespace ruvarivedo::i18n
