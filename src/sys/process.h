// What the process sets up before it writes its first line: the program's texts are UTF-8 bytes
// with line feeds, and they must reach the console and pipes unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sys {

// POSIX: a closed standard output no longer ends the process (SIGPIPE ignored); output errors are
// ignored by the writers. Windows: standard input and output carry bytes, not CRLF-translated
// text, and the console takes and shows UTF-8. So that the console gets back the code pages and
// modes it had when the process ends, the caller has msg::RestoreConsoleOnExit() note them first.
void PrepareProcess();

// The command-line arguments after the program's name, as UTF-8. POSIX: argv[1] on, as they are.
// Windows: read from the process's UTF-16 command line, so that a name outside the ANSI code page
// arrives whole; `argv` is not used.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The value of the environment variable `name` as UTF-8, or nothing when it is not set. Windows:
// read as UTF-16, so that a value outside the ANSI code page arrives whole.
std::optional<std::string> EnvironmentVariable(const std::string& name);

}  // namespace sys
