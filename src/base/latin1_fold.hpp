#pragma once
// The accent fold of the Latin-1 letters and of Œ, œ and Ÿ, shared by the search fold and the
// merge keys: "É" gives "e", "ß" "ss", "œ" "oe". nullptr for any other code point, and for the
// Latin-1 letters without a plain form (Ð × Þ ð ÷ þ), which the callers treat as they see fit.
namespace ruvarivedo {

inline const char* latin1_fold(char32_t c) {
  static const char* const table[64] = {
      "a",     "a", "a", "a", "a", "a", "ae", "c",      // C0-C7
      "e",     "e", "e", "e", "i", "i", "i",  "i",      // C8-CF
      nullptr, "n", "o", "o", "o", "o", "o",  nullptr,  // D0-D7 (Ð, ×)
      "o",     "u", "u", "u", "u", "y", nullptr, "ss",  // D8-DF (Þ)
      "a",     "a", "a", "a", "a", "a", "ae", "c",      // E0-E7
      "e",     "e", "e", "e", "i", "i", "i",  "i",      // E8-EF
      nullptr, "n", "o", "o", "o", "o", "o",  nullptr,  // F0-F7 (ð, ÷)
      "o",     "u", "u", "u", "u", "y", nullptr, "y",   // F8-FF (þ)
  };
  if (c >= 0xC0 && c <= 0xFF) return table[c - 0xC0];
  if (c == 0x152 || c == 0x153) return "oe";
  if (c == 0x178) return "y";
  return nullptr;
}

}  // namespace ruvarivedo
