#include "releaselog/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "releaselog/reader.h"
#include "testing/entries_for_test.h"

namespace releaselog {
namespace {

// What the exact reader makes of `json`: whether it accepts it, its entries or fault sentence.
struct Verdict {
  bool ok;
  Entries entries;
  std::string err;
};

Verdict Exactly(const std::string& json) {
  std::vector<LogRelease> entries;
  DecodedTexts decoded;
  std::string err;
  const bool ok = ParseReleaseLogExactly(json, &entries, &decoded, &err);
  return {ok, AsPairs(entries), err};
}

Verdict Parsed(const std::string& json) {
  std::vector<LogRelease> entries;
  DecodedTexts decoded;
  std::string err;
  const bool ok = ParseReleaseLog(json, &entries, &decoded, &err);
  return {ok, AsPairs(entries), err};
}

struct ScanCase {
  std::string json;
  Entries want;
};

TEST(ScanCommonReleaseLogTest, ReadsTheCommonShapeAsTheExactReaderDoes) {
  const std::vector<ScanCase> cases = {
      {"[]", {}},
      {" \r\n\t[ \n]\n\n", {}},
      {"[\n\t{\n\t\t\"path\": \"asset\",\n\t\t\"md5f\": \"\"\n\t},\n\t{\n\t\t\"path\": "
       "\"asset/a.png\",\n\t\t\"md5f\": \"0cc175b9c0f1b6a831c399e269772661\"\n\t}\n]",
       {{"asset", ""}, {"asset/a.png", "0cc175b9c0f1b6a831c399e269772661"}}},
      {R"([{},{"path":"a"},{"md5f":" "}])", {{"", ""}, {"a", ""}, {"", " "}}},
      // Letter case of keys, repeated keys, other keys with text values.
      {R"([{"PATH": "a", "Md5F": "x", "pAtH": "b", "size": "12", "md5": "y", "paths": "z"}])",
       {{"b", "x"}}},
      // UTF-8 of two, three and four bytes, on and across eight-byte words.
      {"[{\"path\": \"d\xC3\xA9j\xC3\xA0 vu/\xE4\xB8\xAD\xE6\x96\x87/\xF0\x9F\x98\x80.txt\"}]",
       {{"d\xC3\xA9j\xC3\xA0 vu/\xE4\xB8\xAD\xE6\x96\x87/\xF0\x9F\x98\x80.txt", ""}}},
      {"[{\"path\": \"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF\xE0\xA0\x80\xF0\x90\x80\x80\"}]",
       {{"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF\xE0\xA0\x80\xF0\x90\x80\x80", ""}}},
  };
  for (const ScanCase& c : cases) {
    std::vector<LogRelease> entries;
    ASSERT_TRUE(ScanCommonReleaseLog(c.json, &entries)) << c.json;
    EXPECT_EQ(c.want, AsPairs(entries)) << c.json;
    const Verdict exact = Exactly(c.json);
    EXPECT_TRUE(exact.ok) << c.json << "\n" << exact.err;
    EXPECT_EQ(exact.entries, AsPairs(entries)) << c.json;
  }
}

TEST(ScanCommonReleaseLogTest, ViewsTheBytesOfTheLog) {
  const std::string json = R"([{"path": "css/a.css", "md5f": "0cc1"}])";
  std::vector<LogRelease> entries;
  ASSERT_TRUE(ScanCommonReleaseLog(json, &entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(json.data() + json.find("css/a.css"), entries[0].Path.data());
  EXPECT_EQ(json.data() + json.find("0cc1"), entries[0].MD5f.data());
}

// Texts outside the common shape, valid logs and faults alike: the scan leaves each to the exact
// reader, and ParseReleaseLog answers exactly as that reader does, fault sentence included.
TEST(ScanCommonReleaseLogTest, LeavesEverythingElseToTheExactReader) {
  const std::vector<std::string> cases = {
      "", "\n", "null", " null ", "{}", R"("a")", "5", "true", "\xEF\xBB\xBF[]",
      std::string("[]\0", 3), std::string("[{\"path\": \"a\0b\"}]", 16),
      // Valid logs the scan does not read: null elements and values, escapes, other value kinds.
      "[null]", R"([{"path": null}])", R"([{"path": "a\"b"}])", R"([{"p\u0061th": "a"}])",
      R"([{"path": "a\/b"}])", R"([{"path": "a", "size": 12}])", R"([{"path": "a", "x": [1]}])",
      R"([{"path": "a", "x": {"path": "b"}}])", R"([{"path": "a", "x": true}])",
      "[{\"path\": \"\x7F\"}]",
      // Faults.
      "[", "[{", R"([{"path"}])", R"([{"path": "a"},])", R"([{"path": "a",}])", "[]]", "[] x",
      "[{}{}]", R"([{"path": "a" "md5f": "b"}])", R"([{"path": 5}])", "[5]", R"([{"path": "a)",
      "[{\"path\": \"a\tb\"}]", "[{\"path\": \"a\nb\"}]", "[\f]",
      // Ill-formed UTF-8: a lone continuation byte, overlong forms, a surrogate, beyond U+10FFFF,
      // sequences cut short by the quote or the end.
      "[{\"path\": \"\x80\"}]", "[{\"path\": \"\xC0\xAF\"}]", "[{\"path\": \"\xC1\xBF\"}]",
      "[{\"path\": \"\xE0\x9F\xBF\"}]", "[{\"path\": \"\xED\xA0\x80\"}]",
      "[{\"path\": \"\xF0\x8F\xBF\xBF\"}]", "[{\"path\": \"\xF4\x90\x80\x80\"}]",
      "[{\"path\": \"\xF5\x80\x80\x80\"}]", "[{\"path\": \"\xFF\"}]", "[{\"path\": \"\xC3\"}]",
      "[{\"path\": \"\xE4\xB8\"}]", "[{\"path\": \"\xE4\xB8", "[{\"path\": \"\xF0\x9F\x98\"}]",
  };
  for (const std::string& json : cases) {
    std::vector<LogRelease> entries;
    EXPECT_FALSE(ScanCommonReleaseLog(json, &entries)) << json;
    const Verdict exact = Exactly(json);
    const Verdict parsed = Parsed(json);
    EXPECT_EQ(exact.ok, parsed.ok) << json;
    EXPECT_EQ(exact.entries, parsed.entries) << json;
    EXPECT_EQ(exact.err, parsed.err) << json;
  }
}

// The word-wide skip over plain bytes must stop at every kind of byte it cannot pass, wherever in
// an eight-byte word that byte falls.
TEST(ScanCommonReleaseLogTest, FindsEveryStopByteAtEveryPlaceOfAWord) {
  const std::vector<std::pair<std::string, bool>> stops = {
      {"\"", true},  {"\\\\", false}, {"\x01", false}, {"\x1F", false}, {"\x7F", false},
      {"\x80", false}, {"\xC3\xA9", true}, {" ", true}, {"~", true}, {"!", true},
  };
  for (const auto& [stop, scanned] : stops) {
    for (size_t at = 0; at < 17; ++at) {
      const std::string text = std::string(at, 'a') + stop + std::string(17 - at, 'b');
      const std::string json = "[{\"md5f\": \"" + text + "\"}]";
      std::vector<LogRelease> entries;
      const bool ok = ScanCommonReleaseLog(json, &entries);
      const Verdict exact = Exactly(json);
      if (stop == "\"") {
        // The quote ends the text early, and the rest is a syntax fault.
        EXPECT_FALSE(ok) << at;
        EXPECT_FALSE(exact.ok) << at;
        continue;
      }
      EXPECT_EQ(scanned, ok) << "stop byte " << int(static_cast<unsigned char>(stop[0])) << " at "
                             << at;
      if (ok) {
        EXPECT_EQ(Entries({{"", text}}), AsPairs(entries)) << at;
        EXPECT_EQ(exact.entries, AsPairs(entries)) << at;
      }
    }
  }
}

}  // namespace
}  // namespace releaselog
