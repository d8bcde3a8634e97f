// The fatal stop: every early end of a run shows the stop screen, waits for the operator to press
// Enter and ends the process with exit status 0. An unattended run (BatchMode) waits for nothing
// and ends with a status that tells a script how it went.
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

// How a run ended, as an unattended run's exit status says it: deployed without a failure, up to
// date or previewed; stopped before anything on the server changed; the server changed and the
// run did not end cleanly (failures listed, or a stop after the first change).
enum class ExitStatus : int { kDone = 0, kStoppedBeforeChange = 1, kChangedNotClean = 2 };

// Makes every later end of the process unattended: no wait for Enter, and the exit status of the
// end. Attended, the default, every end waits and exits with status 0.
void SetUnattended(bool unattended);

// Prints the stop screen, waits for Enter and ends the process with exit status 0; unattended,
// ends it at once with `status`. Nothing the caller holds open is closed first.
[[noreturn]] void ExitOnEvent(std::string_view message,
                              const std::optional<std::string>& error = std::nullopt,
                              ExitStatus status = ExitStatus::kStoppedBeforeChange);

// Ends the process after the closing screen, as ExitOnEvent does after the stop screen.
[[noreturn]] void EndRun(ExitStatus status);

}  // namespace deploy
