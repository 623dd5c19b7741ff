#pragma once
// The read-only tables behind the domain dialog: consumer webmail domains (the only typo
// suggestions), mail-operator groups and the domain extensions a typo fix never crosses.
// Everything is lower case and compared byte for byte.
#include <span>
#include <string_view>

namespace ruvarivedo::lists {

struct MailOperator {
  std::string_view name;                    // shown to the user
  std::span<const std::string_view> patterns;  // a whole domain, or "name.*" for one more label
};

std::span<const std::string_view> webmail_domains();
std::span<const MailOperator> mail_operators();
bool is_known_extension(std::string_view ext);

}  // namespace ruvarivedo::lists
