// The fatal stop: every early end of a run shows the stop screen, waits for the operator to press
// Enter and ends the process with exit status 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/input.h"
#include "msg/console.h"

namespace deploy {

// The stop screen: separator, empty line, " " and the message, a line feed, then " <error>" when
// an error is given, then the separator and the exit hint.
std::string StopScreen(std::string_view message, const std::optional<std::string>& error);

// Reads and discards input up to a line feed. Ends early at the end of input, on a read error or
// at the first character that is not white space.
void WaitForEnter(lib::BufferedInput& input);

// Prints the stop screen, waits for Enter and ends the process with exit status 0. Nothing the
// caller holds open is closed first.
[[noreturn]] void ExitOnEvent(std::string_view message,
                              const std::optional<std::string>& error = std::nullopt);

}  // namespace deploy
