/*
 * Decides whether a path is left out by comparing its components with those of stored patterns.
 * AddPattern parses once: it strips the outer slashes, notes what they meant and gives an
 * unanchored pattern a leading "**", so that matching needs no notion of anchoring. Match splits
 * the path with the same splitPath, looks at the default kinds and then goes through the patterns,
 * where matchParts handles whole components and matchComponent the characters inside one. Patterns
 * can only leave more out, so their order does not change the answer.
 */
#include "logtool/exclude_rules.h"

#include <algorithm>

#include "lib/ascii.h"

namespace logtool {
namespace {

constexpr std::string_view kAnyComponents = "**";
// Both name lists must hold exactly three entries, because isOneOf takes a reference to an array
// of that size.
constexpr std::string_view kVersionControlDirs[] = {".git", ".hg", ".svn"};
constexpr std::string_view kDesktopFiles[] = {".DS_Store", "Thumbs.db", "desktop.ini"};

// The bytes of the character at text[pos]: a UTF-8 lead byte with the continuation bytes after
// it, or a single byte.
size_t characterLength(std::string_view text, size_t pos) {
  // The result is at least 1, so a caller that steps by it moves on even at a stray continuation
  // byte. "\xC3\xA9" gives 2.
  size_t end = pos + 1;
  if (static_cast<unsigned char>(text[pos]) >= 0xC0) {
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return end - pos;
}

// Whether the single component `name` matches `glob`, where "*" stands for any run of characters
// and "?" for one. Invariant: both positions stay on character boundaries, so "?" never takes a
// part of a character that a "*" took the rest of.
bool matchComponent(std::string_view glob, std::string_view name) {
  size_t g = 0, n = 0;
  // Only the latest "*" is ever retried. Whatever an earlier one could gain by taking more, the
  // later one can take instead, so no deeper backtracking is needed.
  size_t after_star = std::string_view::npos, star_took = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      after_star = ++g;
      star_took = n;
    } else if (g < glob.size() && glob[g] == '?') {
      ++g;
      n += characterLength(name, n);
    } else if (g < glob.size() && glob[g] == name[n]) {
      ++g;
      ++n;
    } else if (after_star != std::string_view::npos) {
      // The star takes one more character and the glob after it starts again. With "*ab" and "aab"
      // the first try fails at the second "a"; the star then takes one "a" and "ab" matches the
      // rest.
      star_took += characterLength(name, star_took);
      g = after_star;
      n = star_took;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  // Stars left over stand for empty runs; anything else left over means the name was too short, as
  // "file" is for "file?".
  return g == glob.size();
}

// Whether names[n...] matches parts[p...].
bool matchParts(const std::vector<std::string>& parts, size_t p,
                const std::vector<std::string_view>& names, size_t n) {
  if (p == parts.size()) return n == names.size();
  if (parts[p] == kAnyComponents) {
    // A final "**" stands for what is inside a directory, not for the directory itself.
    const size_t least = p + 1 == parts.size() ? 1 : 0;
    for (size_t next = n + least; next <= names.size(); ++next) {
      if (matchParts(parts, p + 1, names, next)) return true;
    }
    return false;
  }
  return n < names.size() && matchComponent(parts[p], names[n]) &&
         matchParts(parts, p + 1, names, n + 1);
}

std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  // Empty components are kept: "a//b" gives "a", "" and "b", which is how AddPattern finds them.
  // Even an empty path gives one component, so the result is never empty. The views point into the
  // caller's text.
  while (true) {
    const size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

bool isOneOf(std::string_view name, const std::string_view (&names)[3], bool ignore_case) {
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view candidate) {
    return ignore_case ? lib::EqualsIgnoringAsciiCase(name, candidate) : name == candidate;
  });
}

}  // namespace

ExcludeRules ExcludeRules::None() {
  ExcludeRules rules;
  rules.IncludeAll();
  return rules;
}

bool ExcludeRules::AddPattern(std::string_view pattern, std::string* err) {
  if (pattern.empty()) {
    *err = "the pattern is empty";
    return false;
  }
  const std::string quoted = "the pattern \"" + std::string(pattern) + "\"";
  Pattern added;
  std::string_view rest = pattern;
  // Just one slash goes from each end. "a//" therefore leaves "a/", whose last component is empty
  // and refused, while "//" leaves nothing at all.
  if (rest.back() == '/') {
    added.directories_only = true;
    rest.remove_suffix(1);
  }
  bool anchored = false;
  if (!rest.empty() && rest.front() == '/') {
    anchored = true;
    rest.remove_prefix(1);
  }
  if (rest.empty()) {
    *err = quoted + " names no file or directory";
    return false;
  }
  for (std::string_view part : splitPath(rest)) {
    if (part.empty() || part == "." || part == "..") {
      *err = quoted + (part.empty() ? " has an empty component"
                                    : " has a \"" + std::string(part) +
                                          "\" component, which no path in a release has");
      return false;
    }
    // "**/**" says no more than "**".
    if (part == kAnyComponents && !added.parts.empty() && added.parts.back() == kAnyComponents) {
      continue;
    }
    added.parts.emplace_back(part);
  }
  // As in .gitignore, a "/" anywhere but at the end ties the pattern to the root.
  anchored = anchored || rest.find('/') != std::string_view::npos;
  if (!anchored && added.parts.front() != kAnyComponents) {
    added.parts.insert(added.parts.begin(), std::string(kAnyComponents));
  }
  // Stored only after every check has passed, so a refused pattern leaves the rules unchanged.
  patterns_.push_back(std::move(added));
  return true;
}

bool ExcludeRules::AddPatternLines(std::string_view text, std::string* err) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines count too, so the number in the message is the line's place in the
    // file.
    ++number;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    // Blanks at the start are not trimmed, so an indented "#" begins a pattern, not a comment.
    if (line.empty() || line.front() == '#') continue;
    std::string why;
    if (!AddPattern(line, &why)) {
      *err = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

LeftOutKind ExcludeRules::Match(std::string_view path, bool directory) const {
  // Only the entry itself is judged, not the directories above it: the file ".git/config" is kept
  // by the default rules. A caller that wants a directory's contents left out has to act on the
  // answer for the directory.
  const std::vector<std::string_view> names = splitPath(path);
  if (defaults_) {
    if (directory && isOneOf(names.back(), kVersionControlDirs, false)) {
      return LeftOutKind::kVersionControl;
    }
    if (!directory && isOneOf(names.back(), kDesktopFiles, true)) return LeftOutKind::kDesktopFile;
  }
  for (const Pattern& pattern : patterns_) {
    if (pattern.directories_only && !directory) continue;
    if (matchParts(pattern.parts, 0, names, 0)) return LeftOutKind::kPattern;
  }
  return LeftOutKind::kKept;
}

}  // namespace logtool
