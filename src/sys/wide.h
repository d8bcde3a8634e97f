// Conversions between the program's UTF-8 texts and the UTF-16 texts of the Windows API, so that
// no file name or console text depends on the ANSI code page. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// `utf8` as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);

// `utf16` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace sys
