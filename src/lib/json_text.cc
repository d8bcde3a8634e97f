#include "lib/json_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace lib {
namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '+' || c == '-';
}

// Offending text quoted in a message is cut to this many bytes: a 50 MB number is not echoed.
constexpr size_t kMaxQuotedBytes = 40;

// `quoted` whole when short; else its first bytes (never half a UTF-8 character), "..." and its
// length.
std::string excerpt(std::string_view quoted) {
  if (quoted.size() <= kMaxQuotedBytes) return std::string(quoted);
  size_t end = kMaxQuotedBytes;
  while (end > 0 && (static_cast<unsigned char>(quoted[end]) & 0xC0) == 0x80) --end;
  return std::string(quoted.substr(0, end)) + "... (" + std::to_string(quoted.size()) + " bytes)";
}

std::string atText(std::string_view text, size_t offset) {
  TextPosition p = PositionAt(text, offset);
  return "at line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

// Start of the complete token that ends just before `end`: the opening quote of a text, the first
// character of a number or word, or the single punctuation character.
size_t tokenStart(std::string_view text, size_t end) {
  if (end == 0) return 0;
  size_t last = end - 1;
  if (text[last] == '"') {
    for (size_t i = last; i-- > 0;) {
      if (text[i] == '\n') break;
      if (text[i] != '"') continue;
      size_t slashes = 0;
      while (slashes < i && text[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return last;
  }
  size_t start = last;
  while (start > 0 && isWordChar(text[start]) && isWordChar(text[start - 1])) --start;
  return start;
}

// The pieces of nlohmann's syntax message "syntax error while parsing <context> - <problem>;
// expected <token>", where <problem> is "unexpected <token>" or "<lexer fault>; last read: '...'".
struct ParserMessage {
  bool recognised = false;
  std::string context;
  std::string unexpected;
  std::string lexer_fault;
  std::string expected;
};

ParserMessage splitParserMessage(const std::string& what) {
  ParserMessage m;
  const std::string kSyntax = "syntax error ";
  size_t at = what.find(kSyntax);
  if (at == std::string::npos) return m;
  at += kSyntax.size();
  size_t dash = what.find("- ", at);
  if (dash == std::string::npos) return m;
  const std::string kWhile = "while parsing ";
  if (what.compare(at, kWhile.size(), kWhile) == 0 && dash > at + kWhile.size()) {
    m.context = what.substr(at + kWhile.size(), dash - 1 - (at + kWhile.size()));
  }
  std::string rest = what.substr(dash + 2);
  // The text read so far is quoted in the message and may hold anything, so the expected token is
  // recognised from the end, among the names the parser uses.
  for (const char* token :
       {"string literal", "':'", "'}'", "']'", "end of input", "'[', '{', or a literal"}) {
    std::string tail = std::string("; expected ") + token;
    if (rest.size() >= tail.size() &&
        rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0) {
      m.expected = token;
      rest.resize(rest.size() - tail.size());
      break;
    }
  }
  const std::string kUnexpected = "unexpected ";
  if (rest.compare(0, kUnexpected.size(), kUnexpected) == 0) {
    m.unexpected = rest.substr(kUnexpected.size());
  } else {
    size_t last_read = rest.find("; last read: '");
    if (last_read == std::string::npos) return m;
    m.lexer_fault = rest.substr(0, last_read);
  }
  m.recognised = true;
  return m;
}

std::string expectedText(const std::string& expected_token, const std::string& context) {
  if (expected_token == "string literal") return "expected a key in double quotes";
  if (expected_token == "':'") return "expected ':' after the key";
  if (expected_token == "'}'") return "expected ',' or '}'";
  if (expected_token == "']'") return "expected ',' or ']'";
  if (expected_token == "end of input") return "expected the end of the file";
  if (context == "object key") return "expected a key in double quotes";
  return "expected a value";
}

std::string lexerFaultText(const ParserMessage& m) {
  const std::string& f = m.lexer_fault;
  const std::string kString = "invalid string: ";
  if (f == "invalid literal") {
    std::string expected = expectedText(m.expected, m.context);
    if (expected == "expected a value") expected += "; a text must be in double quotes";
    return expected;
  }
  if (f.compare(0, kString.size(), kString) == 0) {
    std::string what = f.substr(kString.size());
    if (what == "missing closing quote") return "a text is missing its closing quote";
    if (what.find("U+000A (LF)") != std::string::npos) {
      return "line break inside a text; is a closing quote missing?";
    }
    if (what == "forbidden character after backslash") {
      return "unknown escape after a backslash in a text; write a backslash itself as \\\\";
    }
    if (what == "ill-formed UTF-8 byte") {
      return "a text holds a byte that is not valid UTF-8; save the file as UTF-8";
    }
    return "in a text, " + what;
  }
  const std::string kNumber = "invalid number; ";
  if (f.compare(0, kNumber.size(), kNumber) == 0) {
    return "invalid number, " + f.substr(kNumber.size());
  }
  if (f.compare(0, 11, "invalid BOM") == 0) {
    return "the file begins with a broken byte-order mark; save it as UTF-8 without BOM";
  }
  return f;
}

}  // namespace

TextPosition PositionAt(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  TextPosition p;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  for (size_t i = line_start; i < offset; ++i) {
    // UTF-8 continuation bytes belong to the character before them.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++p.column;
  }
  return p;
}

bool CheckJsonStart(std::string_view text, std::string* err) {
  if (text.empty()) {
    *err = "the file is empty";
    return false;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    *err = "the file begins with a byte-order mark; save it as UTF-8 without BOM";
    return false;
  }
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
    *err = "the file begins with a UTF-16 byte-order mark; save it as UTF-8 without BOM";
    return false;
  }
  // The parser takes a NUL byte between tokens for the end of the text and would not read on.
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    size_t offset = static_cast<const char*>(nul) - text.data();
    *err = "syntax error " + atText(text, offset) + ": unexpected NUL byte; save the file as UTF-8";
    return false;
  }
  if (std::all_of(text.begin(), text.end(), isJsonSpace)) {
    *err = "the file holds only white space";
    return false;
  }
  return true;
}

std::string SyntaxErrorText(std::string_view text, size_t position,
                            const nlohmann::json::exception& fault) {
  const std::string what = fault.what();
  // Only the parser's overflow fault (out_of_range 406) is about a number: a syntax fault quotes
  // the text read, which may hold the same words.
  const std::string kOverflow = "number overflow parsing '";
  size_t overflow = fault.id == 406 ? what.find(kOverflow) : std::string::npos;
  if (overflow != std::string::npos) {
    std::string number = what.substr(overflow + kOverflow.size());
    if (!number.empty() && number.back() == '\'') number.pop_back();
    return "syntax error " + atText(text, tokenStart(text, std::min(position, text.size()))) +
           ": the number " + excerpt(number) + " is out of range";
  }

  ParserMessage m = splitParserMessage(what);
  if (!m.recognised) {
    // Keep the library's own wording but drop its "[json.exception...] ..." prefix.
    size_t colon = what.find(": ");
    std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    const std::string kLastRead = "last read: '";
    size_t quote = detail.find(kLastRead);
    if (quote != std::string::npos) {
      quote += kLastRead.size();
      size_t end = detail.rfind('\'');
      if (end == std::string::npos || end < quote) end = detail.size();
      detail = detail.substr(0, quote) +
               excerpt(std::string_view(detail).substr(quote, end - quote)) + detail.substr(end);
    }
    size_t at = position == 0 ? 0 : std::min(position - 1, text.size());
    return "syntax error " + atText(text, at) + ": " + detail;
  }
  if (!m.lexer_fault.empty()) {
    // The lexer stops on the byte that breaks the token; a broken word such as "tru" or "nul" is
    // shown from its start.
    size_t at = position == 0 ? 0 : std::min(position - 1, text.size());
    if (m.lexer_fault == "invalid literal") {
      while (at > 0 && isLetter(text[at - 1])) --at;
    }
    return "syntax error " + atText(text, at) + ": " + lexerFaultText(m);
  }
  std::string expected = expectedText(m.expected, m.context);
  if (m.unexpected == "end of input") {
    return "syntax error " + atText(text, text.size()) + ": unexpected end of the file; " +
           expected;
  }
  return "syntax error " + atText(text, tokenStart(text, std::min(position, text.size()))) + ": " +
         expected;
}

const char* FoundText(JsonKind kind) {
  // In the order of JsonKind.
  static constexpr const char* kFound[] = {"null",   "true",      "false",   "a number",
                                           "a text", "an object", "an array"};
  static_assert(std::size(kFound) == static_cast<size_t>(JsonKind::kArray) + 1);
  return kFound[static_cast<size_t>(kind)];
}

size_t JsonSource::CurrentLine() const {
  // The last byte read ends the token, or, after a number, is the one byte the parser looked
  // ahead: that byte is on the number's line even when it is the line feed ending it.
  size_t end = static_cast<size_t>(read_end_ - text_.data());
  return PositionAt(text_, end == 0 ? 0 : end - 1).line;
}

}  // namespace lib
