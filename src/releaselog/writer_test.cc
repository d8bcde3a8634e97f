/*
 * Compares LogText's output byte for byte with expected texts, then reads each one back through
 * ReleaseLog to show that the entries survive the round trip. A second test covers the refusal of
 * an entry that is not UTF-8.
 */
#include "releaselog/writer.h"

#include <gtest/gtest.h>

#include "testing/entries_for_test.h"

namespace releaselog {
namespace {

struct TextCase {
  std::vector<LogRelease> entries;
  std::string want;
};

TEST(LogTextTest, WritesTabIndentedObjectsInTheGivenOrder) {
  const std::vector<TextCase> cases = {
      {{}, "[]"},
      {{{"archive", ""}}, "[\n\t{\n\t\t\"path\": \"archive\",\n\t\t\"md5f\": \"\"\n\t}\n]"},
      {{{"z", ""}, {"a b/\xc3\xa9\"\\.txt", "0cc175b9c0f1b6a831c399e269772661"}},
       "[\n\t{\n\t\t\"path\": \"z\",\n\t\t\"md5f\": \"\"\n\t},\n\t{\n\t\t\"path\": "
       "\"a b/\xc3\xa9\\\"\\\\.txt\",\n\t\t\"md5f\": \"0cc175b9c0f1b6a831c399e269772661\"\n\t}\n]"},
  };
  for (const TextCase& c : cases) {
    std::string text, err;
    ASSERT_TRUE(LogText(c.entries, &text, &err)) << err;
    EXPECT_EQ(c.want, text);
    ReleaseLog read;
    ASSERT_TRUE(read.Read(text, &err)) << err;
    EXPECT_EQ(AsPairs(c.entries), AsPairs(read.entries()));
  }
}

TEST(LogTextTest, RefusesTextThatIsNotUtf8) {
  std::string text = "unchanged", err;
  // The byte 0xFF occurs nowhere in valid UTF-8, so one of them is enough.
  EXPECT_FALSE(LogText({{"bad\xff", ""}}, &text, &err));
  // A find() result of 0 means that the message begins with this prefix; the library's wording
  // after it is left open.
  EXPECT_EQ(0u, err.find("the log cannot be written as JSON: ")) << err;
  EXPECT_EQ("unchanged", text);
}

}  // namespace
}  // namespace releaselog
