#include "deploy/stop.h"

#include <cstdlib>

#include "lib/unicode.h"
#include "msg/screens.h"

namespace deploy {
namespace {

// Reads one UTF-8 encoded character; an invalid sequence reads as a character that is no space.
bool readRune(lib::BufferedInput& input, char32_t* rune) {
  char bytes[4];
  if (!input.ReadByte(&bytes[0])) return false;
  const size_t length = lib::Utf8SequenceLength(static_cast<unsigned char>(bytes[0]));
  *rune = 0xFFFD;
  if (length == 0) return true;
  for (size_t k = 1; k < length; ++k) {
    if (!input.ReadByte(&bytes[k]) || (static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) {
      return true;
    }
  }
  lib::DecodeUtf8(std::string_view(bytes, length), 0, rune, lib::Utf8Rules::kShape);
  return true;
}

// Set once by the configuration step, before the first end that could read it.
bool unattended = false;

}  // namespace

void SetUnattended(bool on) { unattended = on; }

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
    if (rune == '\n' || !lib::IsUnicodeSpace(rune)) return;
  }
}

void ExitOnEvent(std::string_view message, const std::optional<std::string>& error,
                 ExitStatus status) {
  msg::ProcessConsole().Write(StopScreen(message, error));
  EndRun(status);
}

void EndRun(ExitStatus status) {
  if (unattended) std::exit(static_cast<int>(status));
  WaitForEnter(lib::ProcessInput());
  std::exit(0);
}

}  // namespace deploy
