/*
 * Checks the JSON text that LogText makes of log entries byte for byte, then parses it again to
 * see that the same paths and digests come back. A second test covers a path that cannot be
 * written.
 */
#include "logtool/log_writer.h"

#include <gtest/gtest.h>

namespace logtool {
namespace {

struct TextCase {
  std::vector<deploy::LogRelease> entries;
  std::string want;
};

TEST(LogTextTest, WritesTabIndentedObjectsInTheGivenOrder) {
  // "z" stays before "a b/...", so nothing is sorted. The two-byte character is written as it is,
  // while the quote and the backslash are escaped.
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
    std::vector<deploy::LogRelease> read;
    deploy::DecodedTexts decoded;
    ASSERT_TRUE(deploy::ParseReleaseLog(text, &read, &decoded, &err)) << err;
    ASSERT_EQ(c.entries.size(), read.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(c.entries[i].Path, read[i].Path);
      EXPECT_EQ(c.entries[i].MD5f, read[i].MD5f);
    }
  }
}

TEST(LogTextTest, RefusesTextThatIsNotUtf8) {
  // The byte 0xff occurs in no UTF-8 text. A refusal must leave the caller's text alone.
  std::string text = "unchanged", err;
  EXPECT_FALSE(LogText({{"bad\xff", ""}}, &text, &err));
  EXPECT_EQ(0u, err.find("the log cannot be written as JSON: ")) << err;
  EXPECT_EQ("unchanged", text);
}

}  // namespace
}  // namespace logtool
