#pragma once
// The value of one hexadecimal digit, or -1 for any other character. `lower_only` refuses the
// upper-case letters, for texts we wrote ourselves in lower case.
namespace ruvarivedo {

inline int hex_digit_value(char c, bool lower_only = false) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (!lower_only && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace ruvarivedo
