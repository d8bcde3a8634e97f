#include "msg/console_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace msg {
namespace {

// A console whose settings the program under test changes; it records each restore.
class FakeConsole : public ConsoleSettingsAccess {
 public:
  ConsoleSettings Read() override { return now; }
  void Apply(const ConsoleSettings& settings) override {
    applied.push_back(settings);
    if (settings.input_code_page) now.input_code_page = settings.input_code_page;
    if (settings.output_code_page) now.output_code_page = settings.output_code_page;
    if (settings.input_mode) now.input_mode = settings.input_mode;
    if (settings.output_mode) now.output_mode = settings.output_mode;
    if (settings.error_mode) now.error_mode = settings.error_mode;
  }

  ConsoleSettings now;
  std::vector<ConsoleSettings> applied;
};

// The shell's console: code page 437, echo and line input, output without escape processing;
// standard error goes to a file.
const ConsoleSettings kShell = {437, 437, 0x1F7, 0x3, std::nullopt};

// What a run changes: UTF-8 both ways, escape processing on.
void changeAsARunDoes(FakeConsole& console) {
  console.now.input_code_page = 65001;
  console.now.output_code_page = 65001;
  console.now.output_mode = 0x7;
}

TEST(ConsoleRestoreTest, PutsBackWhatTheShellHadOnce) {
  FakeConsole console;
  console.now = kShell;
  ConsoleRestore restore(console);
  restore.Save();
  changeAsARunDoes(console);
  // The terminal notes the settings again before it switches escape processing on.
  restore.Save();
  restore.Restore();
  EXPECT_EQ(kShell, console.now);
  // The exit handler after the Ctrl-C handler, or the other way round.
  restore.Restore();
  ASSERT_EQ(1u, console.applied.size());
  EXPECT_EQ(kShell, console.applied[0]);
}

TEST(ConsoleRestoreTest, NothingNotedNothingSet) {
  FakeConsole console;
  console.now = kShell;
  ConsoleRestore restore(console);
  changeAsARunDoes(console);
  restore.Restore();
  EXPECT_TRUE(console.applied.empty());
}

}  // namespace
}  // namespace msg
