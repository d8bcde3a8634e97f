/*
 * Ends the program with a last screen that stays up until the user answers. ExitOnEvent writes the
 * text built by StopScreen, then WaitForEnter takes characters from readRune until one ends the
 * wait or the input ends, and the process exits with status 0, with or without an error text.
 */
#include "sys/stop.h"

#include <cstdlib>

#include "msg/screens.h"

namespace sys {
namespace {

// The white space that does not end the wait, besides the line feed that does.
bool isWaitSpace(char32_t r) {
  switch (r) {
    case ' ':
    case '\t':
    case '\r':
    case '\v':
    case '\f':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Reads one UTF-8 encoded character; an invalid sequence reads as a character that is no space.
bool readRune(lib::BufferedInput& input, char32_t* rune) {
  char c;
  if (!input.ReadByte(&c)) return false;
  unsigned char lead = static_cast<unsigned char>(c);
  // Counts the continuation bytes the lead byte announces; 9 marks a byte that fits none of the
  // patterns.
  size_t more = lead < 0x80           ? 0
                : (lead >> 5) == 0x6  ? 1
                : (lead >> 4) == 0xE  ? 2
                : (lead >> 3) == 0x1E ? 3
                                      : 9;
  if (more == 9) {
    *rune = 0xFFFD;
    return true;
  }
  // Keeps the payload bits of the lead byte. For E3 80 80, more is 2 and the mask 0x0F, so r goes
  // from 3 to 0xC0 to 0x3000.
  char32_t r = more == 0 ? lead : lead & (0x3F >> more);
  for (size_t k = 0; k < more; ++k) {
    if (!input.ReadByte(&c) || (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      *rune = 0xFFFD;
      return true;
    }
    r = (r << 6) | (static_cast<unsigned char>(c) & 0x3F);
  }
  *rune = r;
  return true;
}

}  // namespace

std::string StopScreen(std::string_view message, const std::optional<std::string>& error) {
  msg::StringConsole screen;
  screen.Write(msg::kSeparatorLine);
  screen.Write("\n\n ");
  screen.Write(message);
  screen.Write("\n");
  if (error) {
    screen.Write(" ");
    screen.Write(*error);
    screen.Write("\n");
  }
  msg::PrintEnter2Exit(screen);
  return screen.text();
}

void WaitForEnter(lib::BufferedInput& input) {
  char32_t rune;
  while (readRune(input, &rune)) {
    // A carriage return counts as space, so CR LF ends the wait at its line feed.
    if (rune == '\n' || !isWaitSpace(rune)) return;
  }
}

void ExitOnEvent(std::string_view message, const std::optional<std::string>& error) {
  msg::ProcessConsole().Write(StopScreen(message, error));
  WaitForEnter(lib::ProcessInput());
  std::exit(0);
}

}  // namespace sys
