// ASCII letter case as the program compares and shows texts: only the letters A to Z and a to z
// change case; every other byte, those of UTF-8 sequences included, stays as it is, whatever the
// locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lib {

constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// `c` in lower case when it is an ASCII capital letter, else `c` itself.
constexpr char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with its ASCII capital letters in lower case.
inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// True when `a` and `b` are equal once ASCII letters are taken without regard to case.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Lowers the first letter of a system's sentence so that it can follow a colon ("No such file"
// gives "no such file"), unless the first word is an acronym ("EOF" stays).
inline void LowerFirstLetter(std::string* sentence) {
  std::string& s = *sentence;
  if (!s.empty() && IsAsciiUpper(s[0]) && !(s.size() > 1 && IsAsciiUpper(s[1]))) {
    s[0] = AsciiLower(s[0]);
  }
}

}  // namespace lib
