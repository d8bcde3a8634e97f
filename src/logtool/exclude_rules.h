// The rules that say which directories and files of a release the log leaves out: by default the
// version-control directories and the desktop metadata files that no website publishes, and
// whatever the operator's exclude patterns match. Patterns are written as in .gitignore files:
// "*" matches within one path component, "?" one character, a "**" component any number of
// components; a trailing "/" matches directories only; a leading or inner "/" anchors the pattern
// to the release root, while a pattern without one matches the name at any depth.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace logtool {

// Why the rules leave an entry out, or kKept when they do not.
enum class LeftOutKind {
  kKept,
  kVersionControl,  // a directory named .git, .hg or .svn
  kDesktopFile,     // a file named .DS_Store, Thumbs.db or desktop.ini, in any ASCII letter case
  kPattern,         // matched by an exclude pattern
};

class ExcludeRules {
 public:
  // Rules that leave out the default kinds and nothing else.
  ExcludeRules() = default;

  // Rules that leave out nothing at all.
  static ExcludeRules None();

  // Keeps the default kinds (--include-all); the patterns still apply.
  void IncludeAll() { defaults_ = false; }

  // Adds one pattern as --exclude takes it. Returns false with *err saying why when the pattern
  // could match no release path (empty, only "/", an empty, "." or ".." component); the rules are
  // then unchanged.
  bool AddPattern(std::string_view pattern, std::string* err);

  // Adds the patterns of an exclude file's `text`, one a line. A line ending in CR LF, a UTF-8
  // byte order mark and blanks at a line's end are dropped; blank lines and lines starting with
  // "#" are passed over. Returns false with *err "line N: <why>" at the first bad line, the
  // patterns before it added.
  bool AddPatternLines(std::string_view text, std::string* err);

  // Why the entry at log path `path` ("/" between components, relative to the release root) is
  // left out, or kKept. `directory` tells whether it is a directory. The default kinds are
  // looked at before the patterns.
  LeftOutKind Match(std::string_view path, bool directory) const;

 private:
  struct Pattern {
    // The components to match, "**" standing for any number of path components.
    std::vector<std::string> parts;
    bool directories_only = false;
  };

  bool defaults_ = true;
  std::vector<Pattern> patterns_;
};

}  // namespace logtool
