#pragma once
// Whether a recipient address is usable, its lookup key and its domain. Plain passes over the
// bytes: these run for every imported row and every address edit.
#include <optional>
#include <string>
#include <string_view>

namespace ruvarivedo::store {

// The characters an address may hold, in lower case.
inline constexpr std::string_view ALLOWED_EMAIL_CHARS = "1234567890abcdefghijklmnopqrstuvwxyz-_.@+&=";

// In the order the checks are made; the first failing check decides.
enum class EmailFault {
  empty_address = 0,
  surrounding_spaces = 1,
  bad_characters = 2,
  too_short = 3,
  no_at = 4,
  several_at = 5,
  starts_with_at = 6,
  bad_domain = 7,
  bad_local_part = 8,
};

// None when the address is valid. The address is examined as given (not trimmed). Characters
// are checked as they are written: only ASCII letters pass case-insensitively, so a character
// whose lower-case form happens to be ASCII (U+212A KELVIN SIGN gives "k") is refused.
std::optional<EmailFault> check_email_syntax(std::string_view address);
bool check_domain_labels(std::string_view domain);
bool check_local_part(std::string_view local);
// A domain typed by the user: trimmed, lower-cased, then the label rules.
bool is_valid_domain(std::string_view domain);
// The lower-cased text after the last "@" of the trimmed address; empty without "@".
std::string email_domain(std::string_view address);
// The address trimmed of Unicode white space and lower-cased: duplicates share it.
std::string email_key(std::string_view address);

// The French message of a fault, as the grid shows it (translated when the language is English).
std::string email_fault_message(EmailFault fault);

}  // namespace ruvarivedo::store
