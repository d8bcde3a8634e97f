// What the process sets up before it writes its first line: the program's texts are UTF-8 bytes
// with line feeds, and they must reach the console and pipes unchanged.
#pragma once

namespace sys {

// POSIX: a closed standard output no longer ends the process (SIGPIPE ignored); output errors are
// ignored by the writers. Windows: standard input and output carry bytes, not CRLF-translated
// text, and the console takes and shows UTF-8.
void PrepareProcess();

}  // namespace sys
