// The quoting of texts from outside.
#include "lib/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace lib {
namespace {

// Expected values are the whole quoted form. Raw strings let them be read as QuoteGo prints them;
// those that keep a character beyond ASCII are ordinary literals, since a raw string would hold
// \xc3 as four characters.
TEST(QuoteGoTest, MatchesGoStrconvQuote) {
  // A malformed sequence is escaped byte by byte: e0 80 af becomes three \x escapes, while c3
  // followed by a parenthesis escapes c3 alone. The embedded NUL needs an explicit length, or the
  // string would end at it.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"No such file", R"("No such file")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("a\0b", 3), R"("a\x00b")"},
      {"\x01\x1f\x7f", R"("\x01\x1f\x7f")"},
      {"\xff", R"("\xff")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xc3", R"("\xc3")"},
      {"\xc3(", R"("\xc3(")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
      {"mixed \xff\"\n\xc3\xa9", R"("mixed \xff\"\n)"
                                 "\xc3\xa9\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(want, QuoteGo(in)) << want;
}

}  // namespace
}  // namespace lib
