#include "msg/printable.h"

#include <gtest/gtest.h>

namespace msg {
namespace {

TEST(PrintableNameTest, ControlsAndBrokenUtf8ShowAsQuestionMarks) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      // Shown byte for byte.
      {"css/site.css", "css/site.css"},
      {"caf\xc3\xa9/\xe2\x82\xac \xf0\x9f\x98\x80.txt",
       "caf\xc3\xa9/\xe2\x82\xac \xf0\x9f\x98\x80.txt"},
      {"a\xc2\xa0"
       "b ~",
       "a\xc2\xa0"
       "b ~"},
      // C0 controls, DEL, C1 controls.
      {"a\nb\rc\td", "a?b?c?d"},
      {"\x1b]0;owned\x07x", "?]0;owned?x"},
      {std::string("a\0b", 3), "a?b"},
      {"a\x7f", "a?"},
      {"a\xc2\x80z\xc2\x9b"
       "31m",
       "a?z?31m"},
      // Bytes that are no well-formed UTF-8: each one a "?".
      {"a\xffz", "a?z"},
      {"a\xc2", "a?"},
      {"\xc0\xaf", "??"},
      {"\xed\xa0\x80", "???"},
      {"\xf4\x90\x80\x80", "????"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, PrintableName(c.name)) << c.shown;
}

}  // namespace
}  // namespace msg
