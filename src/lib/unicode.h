// The little of Unicode that reading the operator's input needs: decoding UTF-8 and knowing which
// characters are white space.
#pragma once

#include <cstddef>
#include <string_view>

namespace lib {

// The number of bytes of a UTF-8 sequence that starts with `lead`, or 0 when no sequence starts
// with it.
size_t Utf8SequenceLength(unsigned char lead);

// Decodes the UTF-8 sequence at text[pos] into *rune and returns its length, or 0 when the bytes
// there are no valid sequence.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* rune);

// Unicode white space: tab, line feed, vertical tab, form feed, carriage return, blank, U+0085,
// U+00A0 and the space separators (U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
bool IsUnicodeSpace(char32_t rune);

}  // namespace lib
