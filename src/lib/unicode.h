// The little of Unicode that the program needs: decoding UTF-8, for the operator's input and for
// the names in a release, and knowing which characters are white space.
#pragma once

#include <cstddef>
#include <string_view>

namespace lib {

// The number of bytes of a UTF-8 sequence that starts with `lead`, or 0 when no sequence starts
// with it.
size_t Utf8SequenceLength(unsigned char lead);

// The two rule sets the program decodes UTF-8 by. The operator's input is taken by its shape, so
// an answer's white space is found however strictly its bytes are formed (an overlong blank is a
// blank); a name in a release must be Unicode's well-formed UTF-8, as the log and the server
// take names.
enum class Utf8Rules {
  // A lead byte and as many continuation bytes as it announces, whatever value they spell:
  // overlong forms, surrogates and values past U+10FFFF decode too.
  kShape,
  // Unicode's well-formed UTF-8: the shape, and no overlong form, no surrogate (U+D800 to
  // U+DFFF), nothing past U+10FFFF.
  kWellFormed,
};

// Decodes the UTF-8 sequence at text[pos] into *rune and returns its length, or 0 when the bytes
// there are no sequence by `rules`; *rune is then left alone.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* rune, Utf8Rules rules);

// Unicode white space: tab, line feed, vertical tab, form feed, carriage return, blank, U+0085,
// U+00A0 and the space separators (U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
bool IsUnicodeSpace(char32_t rune);

}  // namespace lib
