// The operator's answers to the program's yes-or-quit questions.
#pragma once

#include <string>

#include "lib/input.h"
#include "msg/console.h"

namespace deploy {

// Reads one line and normalises it: white space removed from both ends, each inner run of tabs,
// line feeds, form feeds, carriage returns and blanks replaced by one blank. Returns false when
// the input has ended with nothing left to read.
bool readInputLine(lib::BufferedInput& input, std::string* answer);

enum class Answer { kYes, kQuit };

// Asks until the answer is "y", "yes" or "q" (any letter case), reprompting with the wrong-input
// line after anything else. The end of input counts as "q": no answer can come any more.
Answer AskYesOrQuit(lib::BufferedInput& input, msg::Console& out);

// The question of the program: returns on yes; on quit prints the goodbye screen and ends the
// process with exit status 0.
void InputSelection();

}  // namespace deploy
