// Checks shared by the fuzz targets: a failed check prints what was expected and aborts, which
// libFuzzer reports as a crash and saves the input.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qvfuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

#define QV_FUZZ_CHECK(cond, detail)               \
  do {                                            \
    if (!(cond)) ::qvfuzz::Fail(#cond, (detail)); \
  } while (0)

// Checks the place that an error text gives right after its first occurrence of `marker` (for
// example `" at line ` or `syntax error at line `): a line number no later than the last line of
// `text`, and, when ", column N" follows, a column no further than one past the longest line.
// Texts without the marker are not checked.
inline void CheckPlace(std::string_view text, const std::string& err, size_t marker_at,
                       size_t marker_size) {
  if (marker_at == std::string::npos) return;
  size_t lines = 1, longest = 0, current = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      current = 0;
    } else {
      longest = std::max(longest, ++current);
    }
  }
  size_t p = marker_at + marker_size;
  auto number = [&](size_t limit) {
    size_t n = 0;
    bool digits = false;
    while (p < err.size() && err[p] >= '0' && err[p] <= '9') {
      digits = true;
      if (n <= limit) n = n * 10 + static_cast<size_t>(err[p] - '0');
      ++p;
    }
    QV_FUZZ_CHECK(digits, "no number after the marker in: " + err);
    QV_FUZZ_CHECK(n >= 1 && n <= limit, "place outside the text in: " + err);
  };
  number(lines);
  const std::string kColumn = ", column ";
  if (err.compare(p, kColumn.size(), kColumn) == 0) {
    p += kColumn.size();
    number(longest + 1);
  }
}

// Checks the parts of a reader's error text that do not depend on where the fault is: it never
// shows nlohmann's own codes (unless the file itself holds that text), and a number said to be
// out of range is a number.
inline void CheckErrorText(std::string_view text, const std::string& err) {
  QV_FUZZ_CHECK(!err.empty(), "a rejection without a text");
  if (text.find("json.exception") == std::string_view::npos) {
    QV_FUZZ_CHECK(err.find("json.exception") == std::string::npos, "library code in: " + err);
  }
  const std::string kNumber = ": the number ";
  const size_t at = err.rfind(kNumber);
  if (at != std::string::npos && err.size() >= 16 &&
      err.compare(err.size() - 16, 16, " is out of range") == 0) {
    std::string number = err.substr(at + kNumber.size(), err.size() - 16 - at - kNumber.size());
    // A long number is quoted by its start: "<first bytes>... (<N> bytes)".
    const size_t cut = number.find("... (");
    if (cut != std::string::npos && number.size() > 7 &&
        number.compare(number.size() - 7, 7, " bytes)") == 0) {
      number.resize(cut);
    }
    QV_FUZZ_CHECK(
        !number.empty() && number.find_first_not_of("0123456789.eE+-") == std::string::npos,
        "not a number in: " + err);
  }
}

// The bytes the JSON readers turn away before parsing: empty, a byte-order mark, a NUL byte, or
// nothing but white space.
inline bool RejectedUpFront(std::string_view b) {
  if (b.empty() || b.substr(0, 3) == "\xEF\xBB\xBF" || b.substr(0, 2) == "\xFF\xFE" ||
      b.substr(0, 2) == "\xFE\xFF" || b.find('\0') != std::string_view::npos) {
    return true;
  }
  return b.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace qvfuzz
