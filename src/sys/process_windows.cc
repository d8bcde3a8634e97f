#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "sys/process.h"

namespace sys {

void PrepareProcess() {
  // The C library's text mode would turn each line feed into CR LF and end the input at a ^Z.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Typed answers arrive as UTF-8 like everything else the program reads.
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace sys
