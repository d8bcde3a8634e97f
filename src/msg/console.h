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
  // Writes `text` as it stands, after erasing the status line if one is shown. Never fails as far
  // as the caller is concerned.
  virtual void Write(std::string_view text) = 0;

  // Whether this console can show a status line: one line redrawn in place below the text written,
  // and gone before the next text. Only a terminal can; a pipe, a file or a test console cannot,
  // and for them the three calls below do nothing.
  virtual bool ShowsStatus() const { return false; }
  // The width of the terminal in columns now, or 0 when it is not known.
  virtual int Columns() { return 0; }
  // Shows `line` (printable characters, shorter than Columns()) as the status line, replacing the
  // one shown. Ignored while the text written so far does not end in a line feed.
  virtual void ShowStatus(std::string_view /*line*/) {}
  // Erases the status line, leaving the cursor at the start of its line, if one is shown.
  virtual void ClearStatus() {}
};

// The two streams a process writes to.
enum class Stream { kOutput, kError };

// Writes to standard output or standard error through unbuffered system calls; on a Windows console
// as UTF-16, so that every character shows whatever the console's code page, and to a pipe or a
// file as the UTF-8 bytes they are.
class StreamConsole : public Console {
 public:
  explicit StreamConsole(Stream stream) : stream_(stream) {}
  void Write(std::string_view text) override;

 private:
  Stream stream_;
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

// The console of this process: standard output. On a terminal it can show a status line.
Console& ProcessConsole();

// Standard error of this process, for what must not mix with the output a pipe may carry: error
// messages, and the status line of a program whose output is its result. On a terminal it can show
// a status line.
Console& ProcessErrorConsole();

}  // namespace msg
