// Quoting of texts that come from the server, so that an error message shows them exactly and
// safely on one line: the form of Go's strconv.Quote (the %q verb).
#pragma once

#include <string>
#include <string_view>

namespace lib {

// Returns `text` in double quotes. `"` and `\` are escaped with a backslash; \a \b \f \n \r \t
// \v stand for those control bytes; other control bytes, and each byte that is not part of valid
// UTF-8, become \xHH; other non-printing characters (C1 controls, spaces other than the blank,
// line and paragraph separators, format and private-use characters, non-characters) become \uHHHH
// or \UHHHHHHHH; every other character is kept as it is. Code points that Unicode has not yet
// assigned are kept, where Go would escape them.
std::string QuoteGo(std::string_view text);

// `text` escaped as QuoteGo escapes it, without the enclosing quotes and with `"` and `\` kept as
// they are: for a text that merely may carry a server's words, so that no control character of
// theirs reaches the terminal while ordinary text reads as before.
std::string EscapeNonPrinting(std::string_view text);

}  // namespace lib
