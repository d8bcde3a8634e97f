// The text of a file of lines as the tools of Windows write it: Windows PowerShell 5.1 writes
// `>` and `>>` as UTF-16 LE (with a byte-order mark when it starts the file, without one when it
// appends, whatever the file held before), Notepad may save UTF-8 with a byte-order mark, and
// OpenSSH reads UTF-8 or plain ASCII. The decoding gives the text as UTF-8 or says which byte
// makes it no text.
#pragma once

#include <string>
#include <string_view>

namespace lib {

// Gives in *text the UTF-8 text of a file of lines whose bytes are `bytes`. A file that starts
// with UTF-16 BE's byte-order mark is UTF-16 BE throughout. Any other file is read line by line,
// each line to its line feed: a line whose first two bytes are a byte other than NUL and a NUL,
// or that starts with UTF-16 LE's byte-order mark, is UTF-16 LE; any other line is kept byte for
// byte (UTF-8, ASCII or another ASCII-based encoding) and holds no NUL byte. Byte-order marks
// at the start of the file, and UTF-16 LE's at the start of a line, are dropped. Returns false
// with *fault naming the first offending offset (from 0) when a byte-kept line holds a NUL, or
// UTF-16 text holds a NUL character, an unpaired surrogate or half a character (as is a file's
// last byte alone after a UTF-16 line); *text is then unspecified.
bool DecodeTextFile(std::string_view bytes, std::string* text, std::string* fault);

}  // namespace lib
