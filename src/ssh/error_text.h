// The SSH library's error texts as the operator reads them. Some of them carry words the server
// chose (the reason of a DISCONNECT or of a refused channel, the server's version line); those are
// shown quoted, so that no escape sequence of the server's reaches the terminal.
#pragma once

#include <libssh/libssh.h>

#include <string>
#include <string_view>

namespace ssh {

// `text`, an error text of the SSH library, made safe to show: the server's reason of a
// DISCONNECT becomes `the server closed the connection: "<reason>"`, that of a refused channel
// `the server refused the channel: "<reason>"`, a foreign version line is quoted, and every other
// text keeps its words with control characters and invalid UTF-8 escaped (lib::QuoteGo's rules).
std::string SafeLibraryText(std::string_view text);

// The last error of `session`, as SafeLibraryText shows it.
std::string LibraryError(ssh_session session);

}  // namespace ssh
