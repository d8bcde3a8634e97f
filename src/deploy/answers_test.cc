#include "deploy/answers.h"

#include <gtest/gtest.h>

#include "testing/string_source.h"

namespace deploy {
namespace {

TEST(ReadInputLineTest, Normalisation) {
  const std::pair<std::string, std::string> cases[] = {
      {"y\n", "y"},
      {" yes \r\n", "yes"},
      {"\t YES\t\n", "YES"},
      {"y  \t es\n", "y es"},
      {"a\fb\rc\n", "a b c"},
      {"\xC2\xA0y\xE3\x80\x80\n", "y"},  // no-break space and ideographic space at the ends
      {"a\xC2\xA0"
       "b\n",
       "a\xC2\xA0"
       "b"},  // inside, only ASCII white space collapses
      {"\v q \v\n", "q"},
      {"\n", ""},
      {"last line without line feed", "last line without line feed"},
  };
  for (const auto& [raw, expected] : cases) {
    lib::StringSource source(raw);
    lib::BufferedInput input(&source);
    std::string answer;
    EXPECT_TRUE(readInputLine(input, &answer)) << raw;
    EXPECT_EQ(expected, answer) << raw;
  }
}

struct AskCase {
  std::string input;
  Answer answer;
  int wrong_inputs;
};

TEST(AskYesOrQuitTest, Answers) {
  const AskCase cases[] = {
      {"y\n", Answer::kYes, 0},
      {"Y\n", Answer::kYes, 0},
      {" yes \n", Answer::kYes, 0},
      {"YES\n", Answer::kYes, 0},
      {"q\n", Answer::kQuit, 0},
      {"Q\n", Answer::kQuit, 0},
      {"y es\nye\n\ny\n", Answer::kYes, 3},
      {"yes please\nn\nno\nquit\nq\n", Answer::kQuit, 4},
      {"", Answer::kQuit, 0},         // end of input: no answer can come
      {"maybe\n", Answer::kQuit, 1},  // a wrong answer, then the end of input
      {"y", Answer::kYes, 0},         // a last line without a line feed is an answer
  };
  for (const AskCase& test : cases) {
    lib::StringSource source(test.input);
    lib::BufferedInput input(&source);
    msg::StringConsole out;
    EXPECT_EQ(test.answer, AskYesOrQuit(input, out)) << test.input;
    std::string expected;
    for (int i = 0; i < test.wrong_inputs; ++i) {
      expected += "                     Wrong input, try again!\n:";
    }
    EXPECT_EQ(expected, out.text()) << test.input;
  }
}

TEST(AskYesOrQuitTest, PipedLinesServeOneQuestionEach) {
  lib::StringSource source("y\nq\n");
  lib::BufferedInput input(&source);
  msg::StringConsole out;
  EXPECT_EQ(Answer::kYes, AskYesOrQuit(input, out));
  EXPECT_EQ(Answer::kQuit, AskYesOrQuit(input, out));
}

}  // namespace
}  // namespace deploy
