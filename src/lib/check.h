// Invariants of the program, checked in every build, release builds included: a broken one ends
// the process at once, naming the file, the line and what was expected on standard error, rather
// than let the run go on from a state that could send wrong bytes to a server or a wrong line to
// the screen. The check comes before the use of what it guards.
#pragma once

#define QV_CHECK(condition, what)                                       \
  do {                                                                  \
    if (!(condition)) ::lib::CheckFailed(__FILE__, __LINE__, #condition, what); \
  } while (false)

namespace lib {

// Writes "<file>:<line>: internal error: <what> (<condition>)" to standard error and aborts.
[[noreturn]] void CheckFailed(const char* file, int line, const char* condition, const char* what);

}  // namespace lib
