/*
 * Words the failure that parse_args returns when a record cannot be read.
 */
#include "campaign/commands/args.hpp"

#include "i18n/text.hpp"

namespace ruvarivedo::commands {

CmdError invalid_args(std::string_view e) { return cmd_error("Paramètres invalides : {e}", {{"e", std::string(e)}}); }

}  // namespace ruvarivedo::commands
