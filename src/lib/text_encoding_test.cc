/*
 * Runs DecodeTextFile over byte strings put together from plain literals, byte-order marks and
 * UTF-16 made by the helpers below. One table holds inputs that must decode, with their UTF-8
 * text; the other holds inputs that must fail, with the exact fault and its offset. Since pieces
 * are joined with +, one case can change encoding from line to line, as an appended file does.
 */
#include "lib/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace lib {
namespace {

// `text`'s code units as UTF-16 LE or BE bytes, without a byte-order mark.
std::string utf16(std::u16string_view text, bool little_endian) {
  // Splits each unit by arithmetic, so the bytes do not depend on the byte order of the machine
  // running the test. A character beyond U+FFFF is already two units in the literal and comes out
  // as its surrogate pair.
  std::string bytes;
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    // The braces build a string of exactly two bytes, so a zero half is kept: U+0061 gives 61 00
    // in little endian and 00 61 in big endian.
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}
std::string le(std::u16string_view text) { return utf16(text, true); }
std::string be(std::u16string_view text) { return utf16(text, false); }

// None of the marks contains a NUL, so building them from plain literals loses no byte.
const std::string kLeBom = "\xFF\xFE";
const std::string kBeBom = "\xFE\xFF";
const std::string kUtf8Bom = "\xEF\xBB\xBF";

// A line as `ssh-keyscan` prints it, and its UTF-16 form.
const std::string kLine = "[127.0.0.1]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGu2kN9yue3B";
// Must spell the same characters as kLine, because the UTF-16 cases encode this one and expect the
// other.
const std::u16string kLine16 = u"[127.0.0.1]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGu2kN9yue3B";

// The encoding is chosen anew at each line, so the mixed cases matter most: a step that carried it
// over from the line before would pass the pure ones and fail these.
TEST(DecodeTextFileTest, ReadsUtf8AndUtf16WithTheirMarksAndMixedLines) {
  // A mark is dropped only where the decoder looks for it: UTF-8's at offset 0, so the one after
  // "a\n" stays in the text. In the last case the plain line "b\n" ends the UTF-16 run, so the
  // single line feed after it is a line and not half a character.
  const struct {
    std::string name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", ""},
      {"plain", kLine + "\n# note\n", kLine + "\n# note\n"},
      {"plain, CRLF, no last line feed", kLine + "\r\nx", kLine + "\r\nx"},
      {"bytes beyond UTF-8 kept", "caf\xE9 \xFF\xFF\n", "caf\xE9 \xFF\xFF\n"},
      {"UTF-8 with its mark", kUtf8Bom + kLine + "\n", kLine + "\n"},
      {"UTF-8 mark alone", kUtf8Bom, ""},
      {"UTF-8 mark later kept", "a\n" + kUtf8Bom + "b\n", "a\n" + kUtf8Bom + "b\n"},
      {"UTF-16 LE with its mark, as PowerShell writes it", kLeBom + le(kLine16 + u"\r\n"),
       kLine + "\r\n"},
      {"UTF-16 LE mark alone", kLeBom, ""},
      {"UTF-16 LE beyond ASCII", kLeBom + le(u"# caf\u00e9 \u20ac \U0001F600\n"),
       "# caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
      {"UTF-16 LE without its mark", le(kLine16 + u"\n#\n"), kLine + "\n#\n"},
      {"UTF-16 LE, empty lines", kLeBom + le(u"\n\r\n\na"), "\n\r\n\na"},
      {"UTF-16 BE with its mark", kBeBom + be(kLine16 + u"\r\n#\n"), kLine + "\r\n#\n"},
      {"UTF-16 BE beyond ASCII", kBeBom + be(u"\u00e9\u0100\U0001F600"),
       "\xC3\xA9\xC4\x80\xF0\x9F\x98\x80"},
      {"UTF-16 BE mark alone", kBeBom, ""},
      {"ASCII, then UTF-16 LE appended", "# mine\n" + le(kLine16 + u"\r\n"),
       "# mine\n" + kLine + "\r\n"},
      {"ASCII, then UTF-16 LE appended with its mark", "a\r\n" + kLeBom + le(u"b\r\n"),
       "a\r\nb\r\n"},
      {"UTF-8 mark, then UTF-16 LE appended", kUtf8Bom + "a\n" + le(u"b\n"), "a\nb\n"},
      {"UTF-16 LE, then UTF-8 appended", kLeBom + le(u"a\r\n") + "b\n" + le(u"c"), "a\r\nb\nc"},
      {"UTF-16 LE, a UTF-8 line, then a lone line feed", le(u"a\n") + "b\n\n", "a\nb\n\n"},
  };
  for (const auto& c : cases) {
    std::string text, fault;
    // The fault is printed with the case name, so a wrongly refused input shows its reason and
    // offset.
    EXPECT_TRUE(DecodeTextFile(c.bytes, &text, &fault)) << c.name << ": " << fault;
    EXPECT_EQ(c.text, text) << c.name;
  }
}

// Offsets count bytes of the input from 0, marks included, and a bad surrogate is reported where
// its pair would start.
TEST(DecodeTextFileTest, NamesTheFirstByteThatIsNoText) {
  // Worked offset: after the mark (0 to 1) and "a\n" (2 to 5), U+0101 is 01 01 at 6. Its second
  // byte is not NUL, so the line is taken as plain bytes, and the first NUL is the high byte of
  // "b" at 9. Literals holding a NUL are given with their length, and lone surrogates are built
  // from their number because a literal cannot spell them.
  const struct {
    std::string name;
    std::string bytes;
    std::string fault;
  } cases[] = {
      {"NUL in a plain line", std::string("ab\0c\n", 5), "NUL byte at offset 2"},
      {"NUL in a later plain line", std::string("ab\nc d\0\n", 8), "NUL byte at offset 6"},
      {"UTF-16 BE without its mark", be(u"ab\n"), "NUL byte at offset 0"},
      {"UTF-16 LE appended within a line", "x y" + le(u"a\n"), "NUL byte at offset 4"},
      {"UTF-16 LE line starting beyond U+00FF", kLeBom + le(u"a\n\u0101b\n"),
       "NUL byte at offset 9"},
      {"UTF-16 LE, odd byte count", kLeBom + le(u"ab") + "c",
       "half a UTF-16 character at offset 6"},
      {"UTF-16 BE, odd byte count", kBeBom + be(u"ab") + "c",
       "half a UTF-16 character at offset 6"},
      {"UTF-16 LE without its mark, odd byte count", "x\n" + le(u"a") + "\n",
       "half a UTF-16 character at offset 4"},
      {"UTF-16 LE line, then one byte", kLeBom + le(u"a\r\n") + "\n",
       "half a UTF-16 character at offset 8"},
      {"UTF-16 LE NUL character", kLeBom + le(std::u16string(u"a\0b", 3)),
       "UTF-16 NUL character at offset 4"},
      {"UTF-16 BE NUL character", kBeBom + be(std::u16string(u"\0", 1)),
       "UTF-16 NUL character at offset 2"},
      {"UTF-16 LE low surrogate alone", kLeBom + le(u"a") + le(std::u16string(1, 0xDC00)),
       "unpaired UTF-16 surrogate at offset 4"},
      {"UTF-16 LE high surrogate, then a letter", kLeBom + le(std::u16string(1, 0xD83D)) + le(u"a"),
       "unpaired UTF-16 surrogate at offset 2"},
      {"UTF-16 LE high surrogate at the end", kLeBom + le(u"a") + le(std::u16string(1, 0xD83D)),
       "unpaired UTF-16 surrogate at offset 4"},
      {"UTF-16 BE two high surrogates", kBeBom + be(std::u16string(2, 0xD83D)),
       "unpaired UTF-16 surrogate at offset 2"},
  };
  for (const auto& c : cases) {
    std::string text, fault;
    // The text is not compared here, since its content is unspecified after a failure.
    EXPECT_FALSE(DecodeTextFile(c.bytes, &text, &fault)) << c.name;
    EXPECT_EQ(c.fault, fault) << c.name;
  }
}

}  // namespace
}  // namespace lib
