/*
 * Decodes the same bytes under both rule sets and compares the length and the value, so that a
 * change meant for one set shows if it moves the other.
 */
#include "lib/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace lib {
namespace {

// One rune serves both rule sets: where a length is 0, the field is not compared for that set.
struct DecodeCase {
  std::string bytes;
  size_t shape_length;  // by Utf8Rules::kShape, 0 for no sequence
  size_t well_formed_length;
  char32_t rune;  // what both decode, where they do
};

TEST(DecodeUtf8Test, BothRuleSets) {
  const DecodeCase cases[] = {
      {"a", 1, 1, U'a'},
      {"\xC3\xA9", 2, 2, 0xE9},
      {"\xE2\x82\xAC", 3, 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      // Overlong forms, surrogates and values past U+10FFFF have the shape only.
      {"\xC0\xA0", 2, 0, U' '},
      {"\xE0\x80\xAF", 3, 0, U'/'},
      {"\xED\xA0\x80", 3, 0, 0xD800},
      {"\xF4\x90\x80\x80", 4, 0, 0x110000},
      // No sequence by either.
      {"\xFF", 0, 0, 0},
      {"\x80", 0, 0, 0},
      {"\xC3", 0, 0, 0},
      {"\xC3(", 0, 0, 0},
      {"\xE2\x82", 0, 0, 0},
  };
  for (const DecodeCase& c : cases) {
    // Starts from a value that no case decodes to, so the check below can tell that a failed
    // decode left the rune untouched.
    char32_t shape = 0xFFFD;
    EXPECT_EQ(c.shape_length, DecodeUtf8(c.bytes, 0, &shape, Utf8Rules::kShape)) << c.bytes;
    EXPECT_EQ(c.shape_length == 0 ? char32_t{0xFFFD} : c.rune, shape) << c.bytes;
    char32_t well_formed = 0xFFFD;
    EXPECT_EQ(c.well_formed_length, DecodeUtf8(c.bytes, 0, &well_formed, Utf8Rules::kWellFormed))
        << c.bytes;
    EXPECT_EQ(c.well_formed_length == 0 ? char32_t{0xFFFD} : c.rune, well_formed) << c.bytes;
  }
}

// The length returned is that of the sequence, 2, and not the position after it, 4.
TEST(DecodeUtf8Test, DecodesAtAPosition) {
  char32_t rune = 0;
  EXPECT_EQ(2u, DecodeUtf8("ab\xC3\xA9", 2, &rune, Utf8Rules::kWellFormed));
  EXPECT_EQ(char32_t{0xE9}, rune);
}

}  // namespace
}  // namespace lib
