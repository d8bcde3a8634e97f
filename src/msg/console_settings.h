// The settings of the console a program runs in that the program changes while it runs: the code
// pages of input and output and the modes of the standard handles. The console outlives the
// process, so the shell that started the program gets them back as they were, however it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace msg {

// A console's settings; a value that is absent belongs to no console (standard input or output
// redirected to a pipe or a file, or no console at all) and is neither read nor set.
struct ConsoleSettings {
  std::optional<uint32_t> input_code_page;
  std::optional<uint32_t> output_code_page;
  std::optional<uint32_t> input_mode;
  std::optional<uint32_t> output_mode;
  std::optional<uint32_t> error_mode;
  bool operator==(const ConsoleSettings&) const = default;
};

// The console calls behind the restore: the Windows console API in the programs, a fake in tests.
class ConsoleSettingsAccess {
 public:
  virtual ~ConsoleSettingsAccess() = default;
  // The settings now.
  virtual ConsoleSettings Read() = 0;
  // Sets each value `settings` holds and leaves the absent ones alone. Failures are ignored: there
  // is nothing left to report them to.
  virtual void Apply(const ConsoleSettings& settings) = 0;
};

// Keeps the settings a console had before the program changed any, and puts them back once.
class ConsoleRestore {
 public:
  explicit ConsoleRestore(ConsoleSettingsAccess& access) : access_(access) {}

  // Notes the settings now, unless they were noted before: the first note holds the shell's
  // settings, and a later one would take the program's own changes for them.
  void Save();
  // Puts the noted settings back. Only the first call after Save() does anything, so that an exit
  // handler and a console control handler may both call it; either may run on its own thread.
  void Restore();

 private:
  enum State { kEmpty, kSaving, kSaved, kRestored };
  ConsoleSettingsAccess& access_;
  std::atomic<int> state_{kEmpty};
  ConsoleSettings saved_;
};

// Notes this process's console settings now, the first time it is called, and has them put back
// when the process ends: on return from main, on exit(), and when Ctrl-C, Ctrl-Break or the
// closing of the console's window ends it. Called before anything changes a console setting. Does
// nothing on POSIX, where the programs change no terminal setting.
void RestoreConsoleOnExit();

}  // namespace msg
