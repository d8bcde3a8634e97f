#include <windows.h>

#include <cstdlib>

#include "msg/console_settings.h"

namespace msg {
namespace {

// The mode of standard handle `which`, when it is a console.
std::optional<uint32_t> modeOf(DWORD which) {
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(which), &mode)) return std::nullopt;
  return mode;
}

void setMode(DWORD which, const std::optional<uint32_t>& mode) {
  if (mode) ::SetConsoleMode(::GetStdHandle(which), *mode);
}

class WindowsConsoleSettings : public ConsoleSettingsAccess {
 public:
  ConsoleSettings Read() override {
    ConsoleSettings settings;
    // 0 is the answer of a process without a console.
    if (UINT page = ::GetConsoleCP()) settings.input_code_page = page;
    if (UINT page = ::GetConsoleOutputCP()) settings.output_code_page = page;
    settings.input_mode = modeOf(STD_INPUT_HANDLE);
    settings.output_mode = modeOf(STD_OUTPUT_HANDLE);
    settings.error_mode = modeOf(STD_ERROR_HANDLE);
    return settings;
  }

  void Apply(const ConsoleSettings& settings) override {
    if (settings.input_code_page) ::SetConsoleCP(*settings.input_code_page);
    if (settings.output_code_page) ::SetConsoleOutputCP(*settings.output_code_page);
    setMode(STD_INPUT_HANDLE, settings.input_mode);
    setMode(STD_OUTPUT_HANDLE, settings.output_mode);
    setMode(STD_ERROR_HANDLE, settings.error_mode);
  }
};

ConsoleRestore& processRestore() {
  static WindowsConsoleSettings access;
  static ConsoleRestore restore(access);
  return restore;
}

void restoreAtExit() { processRestore().Restore(); }

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or closing the window ends the process,
// which then ends without exit handlers. FALSE lets the system's own handler end the process.
BOOL WINAPI restoreOnSignal(DWORD) {
  processRestore().Restore();
  return FALSE;
}

}  // namespace

void RestoreConsoleOnExit() {
  static const bool registered = [] {
    processRestore().Save();
    std::atexit(restoreAtExit);
    ::SetConsoleCtrlHandler(restoreOnSignal, TRUE);
    return true;
  }();
  (void)registered;
}

}  // namespace msg
