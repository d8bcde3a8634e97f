// The console is where every screen of the program is written. Output goes straight to the
// operating system on each call, so a prompt without a line feed is visible before the program
// waits for an answer; write errors are ignored, as there is nowhere else to report them.
#pragma once

#include <string>
#include <string_view>

namespace msg {

class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` as it stands. Never fails as far as the caller is concerned.
  virtual void Write(std::string_view text) = 0;
};

// Writes to standard output through unbuffered system calls; on a Windows console as UTF-16, so
// that every character shows whatever the console's code page.
class StdoutConsole : public Console {
 public:
  void Write(std::string_view text) override;
};

// Keeps everything written, for tests and for building texts.
class StringConsole : public Console {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// The console of this process: standard output.
Console& ProcessConsole();

}  // namespace msg
