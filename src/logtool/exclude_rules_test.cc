/*
 * Checks the exclude rules through their public methods, mostly with tables of patterns, paths and
 * expected kinds. The cases pair a path that a rule leaves out with near misses that it must keep,
 * so that a rule grown too wide fails as surely as one grown too narrow. Other tests cover rules
 * that leave out nothing, the reading of an exclude file's text, and the exact messages for
 * patterns that are refused. Paths in the tables mark a directory by a trailing "/", which the
 * loops take off before they call Match.
 */
#include "logtool/exclude_rules.h"

#include <gtest/gtest.h>

namespace logtool {
namespace {

constexpr LeftOutKind kKept = LeftOutKind::kKept;
constexpr LeftOutKind kVcs = LeftOutKind::kVersionControl;
constexpr LeftOutKind kDesktop = LeftOutKind::kDesktopFile;
constexpr LeftOutKind kPattern = LeftOutKind::kPattern;

// One question to Match: the rules are built from patterns and include_all, then asked about path.
// The kind is compared and not just kept or left out, so a case also fixes which rule answers
// first.
struct MatchCase {
  std::vector<std::string> patterns;
  bool include_all;
  std::string path;  // a trailing "/" marks a directory
  LeftOutKind want;
};

// The case as the failure message shows it: its patterns, the option and the path.
std::string Describe(const MatchCase& c) {
  std::string text = "patterns " + testing::PrintToString(c.patterns);
  if (c.include_all) text += " --include-all";
  return text + ", path \"" + c.path + "\"";
}

TEST(ExcludeRulesTest, Match) {
  const std::vector<MatchCase> cases = {
      // The default kinds, at any depth.
      {{}, false, ".git/", kVcs},
      {{}, false, "a/b/.hg/", kVcs},
      {{}, false, "lib/.svn/", kVcs},
      {{}, false, ".DS_Store", kDesktop},
      {{}, false, "img/Thumbs.db", kDesktop},
      {{}, false, "a/b/desktop.ini", kDesktop},
      {{}, false, "a/THUMBS.DB", kDesktop},
      {{}, false, "Desktop.ini", kDesktop},
      // What only looks like them, and the dot-directories a site needs.
      {{}, false, ".git", kKept},
      {{}, false, ".GIT/", kKept},
      {{}, false, "my.git/", kKept},
      {{}, false, ".gitignore", kKept},
      {{}, false, ".github/", kKept},
      {{}, false, ".DS_Store/", kKept},
      {{}, false, ".DS_Store.html", kKept},
      {{}, false, ".well-known/", kKept},
      {{}, false, ".well-known/acme-challenge/token", kKept},
      {{}, false, ".htaccess", kKept},
      // --include-all keeps the default kinds; the patterns still apply.
      {{}, true, ".git/", kKept},
      {{}, true, "a/.DS_Store", kKept},
      {{".git/"}, true, ".git/", kPattern},
      {{"*.bak"}, true, "x.bak", kPattern},
      // A default kind is named as such even when a pattern matches it too.
      {{"*"}, false, ".git/", kVcs},
      {{"*"}, false, "index.html", kPattern},
      // "*" within one component, at any depth when the pattern has no "/".
      {{"*.bak"}, false, "a.bak", kPattern},
      {{"*.bak"}, false, "x/y/a.bak", kPattern},
      {{"*.bak"}, false, "old.bak/", kPattern},
      {{"*.bak"}, false, ".bak", kPattern},
      {{"*.bak"}, false, "a.bak.html", kKept},
      {{"a*b"}, false, "axxb", kPattern},
      {{"a*b"}, false, "a/b", kKept},
      {{"*a*a"}, false, "banana", kPattern},
      {{"*a*a"}, false, "bananas", kKept},
      {{"docs/*.md"}, false, "docs/a.md", kPattern},
      {{"docs/*.md"}, false, "docs/sub/a.md", kKept},
      {{"docs/*.md"}, false, "web/docs/a.md", kKept},
      {{"Makefile"}, false, "makefile", kKept},
      // "?" is one character, a UTF-8 one too.
      {{"?.txt"}, false, "a.txt", kPattern},
      {{"?.txt"}, false, "\xc3\xa9.txt", kPattern},
      {{"?.txt"}, false, "ab.txt", kKept},
      {{"?.txt"}, false, ".txt", kKept},
      {{"??"}, false, "\xc3\xa9", kKept},
      {{"*?"}, false, "\xc3\xa9", kPattern},
      {{"file?"}, false, "src/file1", kPattern},
      {{"file?"}, false, "file", kKept},
      // "**" is any number of components; a final one what is inside, not the directory itself.
      {{"**/cache"}, false, "cache/", kPattern},
      {{"**/cache"}, false, "a/b/cache", kPattern},
      {{"**/cache"}, false, "cache/x", kKept},
      {{"a/**/b"}, false, "a/b", kPattern},
      {{"a/**/b"}, false, "a/x/y/b/", kPattern},
      {{"a/**/b"}, false, "c/a/b", kKept},
      {{"a/**/b"}, false, "a/x/c", kKept},
      {{"/build/**"}, false, "build/", kKept},
      {{"/build/**"}, false, "build/x", kPattern},
      {{"/build/**"}, false, "build/a/b/", kPattern},
      {{"logs/**/*.log"}, false, "logs/a.log", kPattern},
      {{"logs/**/*.log"}, false, "logs/2024/01/x.log", kPattern},
      {{"logs/**/*.log"}, false, "logs/x.txt", kKept},
      {{"**/**/x"}, false, "x", kPattern},
      {{"**/**/x"}, false, "a/b/x", kPattern},
      {{"**"}, false, "any/thing", kPattern},
      // A leading "/" ties the pattern to the release root.
      {{"/secret.txt"}, false, "secret.txt", kPattern},
      {{"/secret.txt"}, false, "a/secret.txt", kKept},
      {{"/drafts/"}, false, "drafts/", kPattern},
      {{"/drafts/"}, false, "a/drafts/", kKept},
      // A trailing "/" matches directories only.
      {{"tmp/"}, false, "tmp/", kPattern},
      {{"tmp/"}, false, "a/b/tmp/", kPattern},
      {{"tmp/"}, false, "tmp", kKept},
      {{"/drafts/"}, false, "drafts", kKept},
      {{"build/out/"}, false, "build/out/", kPattern},
      {{"build/out/"}, false, "x/build/out/", kKept},
      // Several patterns: any one of them.
      {{"*.bak", "/private/"}, false, "private/", kPattern},
      {{"*.bak", "/private/"}, false, "a/b.bak", kPattern},
      {{"*.bak", "/private/"}, false, "index.html", kKept},
  };
  for (const MatchCase& c : cases) {
    // Fresh rules for each case, so no pattern carries over from the row before.
    ExcludeRules rules;
    // The place of this call does not matter: it only turns the default kinds off and leaves the
    // patterns alone.
    if (c.include_all) rules.IncludeAll();
    for (const std::string& pattern : c.patterns) {
      std::string err;
      // Every pattern in the table has to be accepted; without it the kind compared below would
      // say nothing about matching.
      ASSERT_TRUE(rules.AddPattern(pattern, &err)) << Describe(c) << ": " << err;
    }
    // back() needs a character, so a path in the table must not be empty.
    const bool directory = c.path.back() == '/';
    const std::string path = directory ? c.path.substr(0, c.path.size() - 1) : c.path;
    EXPECT_EQ(c.want, rules.Match(path, directory)) << Describe(c);
  }
}

TEST(ExcludeRulesTest, NoneLeavesOutNothing) {
  // Each name is asked both as a directory and as a file, because the default kinds look at one or
  // the other: ".git" counts only as a directory, ".DS_Store" only as a file.
  for (const std::string path : {".git", ".hg", ".svn", ".DS_Store", "Thumbs.db", "desktop.ini"}) {
    EXPECT_EQ(kKept, ExcludeRules::None().Match(path, true)) << path;
    EXPECT_EQ(kKept, ExcludeRules::None().Match(path, false)) << path;
  }
}

TEST(ExcludeRulesTest, PatternLinesPassOverCommentsBlanksAndLineEnds) {
  // With the default kinds off, whatever is left out below is left out by a pattern from the text.
  ExcludeRules rules = ExcludeRules::None();
  std::string err;
  // The text has a byte order mark before the first pattern, a comment, an empty line, a line of
  // blanks, blanks and a tab before CR LF, and a last line without a newline. The "*" after \xBF
  // also ends that escape, since it is no hexadecimal digit.
  ASSERT_TRUE(rules.AddPatternLines(
      "\xEF\xBB\xBF*.tmp\n# drafts stay home\n\n   \n/drafts/  \r\n*.bak\t\r\nlast", &err))
      << err;
  // The kept paths show what the trimming did. "drafts" as a file is kept, so the "/" before the
  // blanks survived; "a/drafts/" is kept, so the leading "/" still anchors. "y.bak\t" would match
  // if the tab had stayed in the pattern, and the comment's own text would match if it had been
  // added as one.
  const std::vector<std::pair<std::string, LeftOutKind>> cases = {
      {"a.tmp", kPattern},           {"drafts/", kPattern},
      {"x/y.bak", kPattern},         {"last", kPattern},
      {"# drafts stay home", kKept}, {"drafts", kKept},
      {"a/drafts/", kKept},          {"y.bak\t", kKept},
  };
  for (const auto& [path, want] : cases) {
    const bool directory = path.back() == '/';
    // Both arms give a std::string, and the temporary lasts until the end of the statement, so the
    // view that Match receives stays valid during the call.
    EXPECT_EQ(want, rules.Match(directory ? path.substr(0, path.size() - 1) : path, directory))
        << path;
  }
}

// A text that must be refused and the whole message expected for it. Through AddPatternLines the
// message gains the "line N: " prefix.
struct BadCase {
  bool lines;  // given to AddPatternLines, else to AddPattern
  std::string text;
  std::string err;
};

TEST(ExcludeRulesTest, RefusesPatternsThatMatchNothing) {
  const std::vector<BadCase> cases = {
      {false, "", "the pattern is empty"},
      {false, "/", "the pattern \"/\" names no file or directory"},
      {false, "//", "the pattern \"//\" names no file or directory"},
      {false, "a//b", "the pattern \"a//b\" has an empty component"},
      {false, "a//", "the pattern \"a//\" has an empty component"},
      {false, "//a", "the pattern \"//a\" has an empty component"},
      {false, "../x",
       "the pattern \"../x\" has a \"..\" component, which no path in a release has"},
      {false, "a/./b",
       "the pattern \"a/./b\" has a \".\" component, which no path in a release has"},
      {false, ".", "the pattern \".\" has a \".\" component, which no path in a release has"},
      {true, "*.bak\n\n# c\n/\n", "line 4: the pattern \"/\" names no file or directory"},
      {true, "a//b\r\nok\n", "line 1: the pattern \"a//b\" has an empty component"},
  };
  for (const BadCase& c : cases) {
    ExcludeRules rules = ExcludeRules::None();
    std::string err;
    // err is filled by the call, so it is compared in a statement of its own afterwards.
    EXPECT_FALSE(c.lines ? rules.AddPatternLines(c.text, &err) : rules.AddPattern(c.text, &err))
        << testing::PrintToString(c.text);
    EXPECT_EQ(c.err, err) << testing::PrintToString(c.text);
  }
  // A refused pattern adds nothing.
  ExcludeRules rules = ExcludeRules::None();
  std::string err;
  // The component "a" is sound and is parsed before the empty one is met. Had it been stored at
  // that point, the file "a" would now be left out.
  EXPECT_FALSE(rules.AddPattern("a//b", &err));
  EXPECT_EQ(kKept, rules.Match("a", false));
}

}  // namespace
}  // namespace logtool
