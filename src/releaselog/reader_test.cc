#include "releaselog/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/entries_for_test.h"

namespace releaselog {
namespace {

struct ReadCase {
  std::string json;
  Entries want;
};

TEST(ParseReleaseLogTest, ReadsByTheRules) {
  const std::vector<ReadCase> cases = {
      // Empty logs.
      {"[]", {}},
      {" \n[\r\n\t]\n ", {}},
      {"null", {}},
      // A log as a producer writes it, in file order.
      {"[\n\t{\n\t\t\"path\": \"asset\",\n\t\t\"md5f\": \"\"\n\t},\n\t{\n\t\t\"path\": "
       "\"asset/a.png\",\n\t\t\"md5f\": \"0cc175b9c0f1b6a831c399e269772661\"\n\t}\n]",
       {{"asset", ""}, {"asset/a.png", "0cc175b9c0f1b6a831c399e269772661"}}},
      {R"([{"path": "b"}, {"path": "a"}, {"path": "b"}])", {{"b", ""}, {"a", ""}, {"b", ""}}},
      // A null element is an entry with both fields empty.
      {"[null]", {{"", ""}}},
      {R"([{"path": "a"}, null, {}])", {{"a", ""}, {"", ""}, {"", ""}}},
      // Missing keys and null leave fields empty; a single blank is a digest.
      {R"([{"md5f": " "}, {"path": null, "md5f": null}])", {{"", " "}, {"", ""}}},
      // Keys in any ASCII letter case.
      {R"([{"PATH": "a", "MD5F": "x"}, {"Path": "b", "Md5F": "y"}, {"pAtH": "c"}])",
       {{"a", "x"}, {"b", "y"}, {"c", ""}}},
      // The later of repeated keys counts; null after a text keeps the text.
      {R"([{"path": "a", "PATH": "b", "md5f": "1", "md5f": "2"}])", {{"b", "2"}}},
      {R"([{"path": "a", "path": null}])", {{"a", ""}}},
      // Other keys are ignored whatever their value.
      {R"([{"size": 12, "mtime": 1.5e9, "tags": ["path", {"path": 1}], "meta": {"md5f": []},
            "ok": true, "no": false, "nil": null, "path": "a", "md5": "x", " path": 3}])",
       {{"a", ""}}},
      // Texts are decoded and kept exactly.
      {R"([{"path": "d\u00e9j\u00e0 vu/\"q\".txt", "md5f": "ABCdef"}])",
       {{"d\u00e9j\u00e0 vu/\"q\".txt", "ABCdef"}}},
      // Escapes whose raw tail spells the decoded text after a quote.
      {R"([{"path": "a\"b\"", "md5f": "\"b\""}, {"path": "\\\"", "md5f": "x\\"}])",
       {{"a\"b\"", "\"b\""}, {"\\\"", "x\\"}}},
      {R"([{"path": "\u0061b", "md5f": "\/b"}])", {{"ab", "/b"}}},
  };
  for (const ReadCase& c : cases) {
    std::vector<LogRelease> entries = {{"old", "old"}};
    DecodedTexts decoded;
    std::string err;
    ASSERT_TRUE(ParseReleaseLog(c.json, &entries, &decoded, &err)) << c.json << "\n" << err;
    EXPECT_EQ(c.want, AsPairs(entries)) << c.json;
  }
}

TEST(ParseReleaseLogTest, TextsWithoutEscapesViewTheBytesThemselves) {
  const std::string json = R"([{"path": "css/a.css", "md5f": "0cc1"}, {"path": "b\u0063"}])";
  std::vector<LogRelease> entries;
  DecodedTexts decoded;
  std::string err;
  ASSERT_TRUE(ParseReleaseLog(json, &entries, &decoded, &err)) << err;
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(json.data() + json.find("css/a.css"), entries[0].Path.data());
  EXPECT_EQ(json.data() + json.find("0cc1"), entries[0].MD5f.data());
  EXPECT_EQ(DecodedTexts{"bc"}, decoded);
  EXPECT_EQ(decoded.front().data(), entries[1].Path.data());
}

struct FaultCase {
  std::string json;
  std::string err;
};

TEST(ParseReleaseLogTest, RejectsTheWholeFileOnAFault) {
  const std::vector<FaultCase> cases = {
      {"", "the file is empty"},
      {"\n\t \r\n", "the file holds only white space"},
      {"\xEF\xBB\xBF[]", "the file begins with a byte-order mark; save it as UTF-8 without BOM"},
      {"\xFE\xFF[]", "the file begins with a UTF-16 byte-order mark; save it as UTF-8 without BOM"},
      {std::string("[]\0[", 4),
       "syntax error at line 1, column 3: unexpected NUL byte; save the file as UTF-8"},
      // Top-level values other than an array or null.
      {R"({"path": "a"})", "expected an array at the top level, found an object"},
      {R"("a")", "expected an array at the top level, found a text"},
      {"5", "expected an array at the top level, found a number"},
      {"true", "expected an array at the top level, found true"},
      {"false", "expected an array at the top level, found false"},
      // Elements other than an object or null.
      {"[5]", "entry 1 at line 1: expected an object, found a number"},
      {"[{}, \"a\"]", "entry 2 at line 1: expected an object, found a text"},
      {"[null, {}, []]", "entry 3 at line 1: expected an object, found an array"},
      {"[true]", "entry 1 at line 1: expected an object, found true"},
      {"[\n{},\n\nfalse]", "entry 2 at line 4: expected an object, found false"},
      // Values other than a text for "path" and "md5f".
      {R"([{"path": 5}])", R"(entry 1 ("path") at line 1: expected a text, found a number)"},
      {R"([{"MD5F": true}])", R"(entry 1 ("MD5F") at line 1: expected a text, found true)"},
      {R"([{"path": "a", "Path": {}}])",
       R"(entry 1 ("Path") at line 1: expected a text, found an object)"},
      {R"([{"md5f": ["x"]}])", R"(entry 1 ("md5f") at line 1: expected a text, found an array)"},
      {"[\n\t{\"path\": \"a\"},\n\tnull,\n\t{\n\t\t\"md5f\": \"\",\n\n\t\t\"path\": 12\n\t}\n]",
       R"(entry 3 ("path") at line 7: expected a text, found a number)"},
      // Only the first fault is reported.
      {R"([{"path": 1}, 2])", R"(entry 1 ("path") at line 1: expected a text, found a number)"},
      // Text after the array, and syntax faults, which win over earlier faults of kind.
      {"[] x", "syntax error at line 1, column 4: expected the end of the file"},
      {"[]]", "syntax error at line 1, column 3: expected the end of the file"},
      {"[]\n[]", "syntax error at line 2, column 1: expected the end of the file"},
      {"[1 2]", "syntax error at line 1, column 4: expected ',' or ']'"},
      {R"([{"path": "a"},])", "syntax error at line 1, column 16: expected a value"},
      {"[\n\t{\"path\": \"a\"}",
       "syntax error at line 2, column 15: unexpected end of the file; expected ',' or ']'"},
      {"[\n\t{\"path\": \"a\"\n\t {\"path\": \"b\"}]",
       "syntax error at line 3, column 3: expected ',' or '}'"},
      // Offending text is quoted in at most 40 bytes.
      {"[{\"path\": 1" + std::string(1000000, '0') + "}]",
       "syntax error at line 1, column 11: the number 1000000000000000000000000000000000000000... "
       "(1000001 bytes) is out of range"},
      {"[{\"path\": 1e999}]",
       "syntax error at line 1, column 11: the number 1e999 is out of range"},
      // A broken text that holds the words of the parser's overflow message is still a broken
      // text (found by fuzz/config_fuzzer).
      {R"([{"path": "number overflow parsing '1\q"}])",
       "syntax error at line 1, column 39: unknown escape after a backslash in a text; write a "
       "backslash itself as \\\\"},
  };
  for (const FaultCase& c : cases) {
    std::vector<LogRelease> entries = {{"old", "old"}};
    DecodedTexts decoded;
    std::string err;
    EXPECT_FALSE(ParseReleaseLog(c.json, &entries, &decoded, &err)) << c.json;
    EXPECT_EQ(c.err, err) << c.json;
    EXPECT_EQ(Entries({{"old", "old"}}), AsPairs(entries)) << "changed on a fault: " << c.json;
  }
}

TEST(ParseReleaseLogTest, ReadsALongLogInOrder) {
  std::string json = "[";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) json += ",";
    json += i % 10 == 0 ? "{\"path\":\"d" + std::to_string(i) + "\",\"md5f\":\"\"}"
                        : "{\"path\":\"f" + std::to_string(i) + "\",\"md5f\":\"m" +
                              std::to_string(i) + "\"}";
  }
  json += "]";
  std::vector<LogRelease> entries;
  DecodedTexts decoded;
  std::string err;
  ASSERT_TRUE(ParseReleaseLog(json, &entries, &decoded, &err)) << err;
  ASSERT_EQ(5000u, entries.size());
  EXPECT_EQ("d0", entries[0].Path);
  EXPECT_EQ("", entries[0].MD5f);
  EXPECT_EQ("f4999", entries[4999].Path);
  EXPECT_EQ("m4999", entries[4999].MD5f);
  EXPECT_EQ("d4990", entries[4990].Path);
}

}  // namespace
}  // namespace releaselog
