#include "releaselog/reader.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "lib/ascii.h"
#include "lib/json_text.h"
#include "releaselog/scan.h"
#include "sys/memory.h"

namespace releaselog {
namespace {

using json = nlohmann::json;
using lib::FoundText;
using lib::JsonKind;
using lib::JsonSource;

// Receives the parser's events for a release log. Depth 1 holds the elements of the top-level
// array, depth 2 the members of an entry; everything deeper is passed over. Invariant: only the
// first fault is kept, and after it no entry is written.
class LogHandler {
 public:
  LogHandler(const JsonSource& source, std::vector<LogRelease>* entries, DecodedTexts* decoded)
      : source_(source), entries_(entries), decoded_(decoded) {}

  const std::string& fault() const { return fault_; }

  bool null() {
    if (depth_ == 1 && in_array_ && fault_.empty()) {
      ++element_;
      entries_->emplace_back();
    }
    return true;  // elsewhere null is the empty log or leaves a field empty
  }
  bool boolean(bool value) { return checkKind(value ? JsonKind::kTrue : JsonKind::kFalse); }
  bool number_integer(json::number_integer_t) { return checkKind(JsonKind::kNumber); }
  bool number_unsigned(json::number_unsigned_t) { return checkKind(JsonKind::kNumber); }
  bool number_float(json::number_float_t, const json::string_t&) {
    return checkKind(JsonKind::kNumber);
  }
  bool string(json::string_t& value) {
    if (atMember() && field_ != nullptr) {
      *field_ = textOf(value);
      return true;
    }
    return checkKind(JsonKind::kText);
  }
  bool start_object() { return openContainer(JsonKind::kObject); }
  bool start_array() { return openContainer(JsonKind::kArray); }
  bool end_object() {
    if (--depth_ == 1) in_entry_ = false;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(json::string_t& key) {
    if (!atMember()) return true;
    key_.assign(key);
    field_ = nullptr;
    if (lib::EqualsIgnoringAsciiCase(key, "path")) field_ = &entries_->back().Path;
    if (lib::EqualsIgnoringAsciiCase(key, "md5f")) field_ = &entries_->back().MD5f;
    return true;
  }

 private:
  // The text of the value just read as a view of the log's bytes when it stands there as it is,
  // else of a decoded copy. A value without quotes and backslashes that the bytes before the
  // closing quote spell out, right after a quote, was written without escapes: any escape would
  // make the raw text longer, and the quote before it could only be an escaped one, which the
  // value would hold.
  std::string_view textOf(const std::string& value) {
    const std::string_view text = source_.text();
    const size_t end = source_.ReadOffset();
    if (value.find_first_of("\"\\") == std::string::npos && end >= value.size() + 2 &&
        text[end - 1] == '"' && text[end - 2 - value.size()] == '"' &&
        text.compare(end - 1 - value.size(), value.size(), value) == 0) {
      return text.substr(end - 1 - value.size(), value.size());
    }
    return decoded_->emplace_back(value);
  }

  // A container opens: the top-level array, an entry as one of its elements, or else a value of
  // kind `kind` in a place that checkKind() judges.
  bool openContainer(JsonKind kind) {
    if (kind == JsonKind::kArray && depth_ == 0) {
      in_array_ = true;
    } else if (kind == JsonKind::kObject && depth_ == 1 && in_array_ && fault_.empty()) {
      ++element_;
      entries_->emplace_back();
      in_entry_ = true;
      field_ = nullptr;
    } else {
      checkKind(kind);
    }
    ++depth_;
    return true;
  }

  // True when the current event is a member of an entry object.
  bool atMember() const { return depth_ == 2 && in_entry_ && fault_.empty(); }

  // A value of kind `kind` that is not a text for a matched key: a fault at the top level, as an
  // element and as the value of "path" or "md5f"; ignored anywhere else.
  bool checkKind(JsonKind kind) {
    if (!fault_.empty()) return true;
    if (depth_ == 0) {
      fault_ = std::string("expected an array at the top level, found ") + FoundText(kind);
    } else if (depth_ == 1 && in_array_) {
      ++element_;
      fault_ = "entry " + std::to_string(element_) + " at line " +
               std::to_string(source_.CurrentLine()) + ": expected an object, found " +
               FoundText(kind);
    } else if (atMember() && field_ != nullptr) {
      fault_ = "entry " + std::to_string(element_) + " (\"" + key_ + "\") at line " +
               std::to_string(source_.CurrentLine()) + ": expected a text, found " +
               FoundText(kind);
    }
    return true;
  }

  const JsonSource& source_;
  std::vector<LogRelease>* entries_;
  DecodedTexts* decoded_;
  int depth_ = 0;          // containers open around the current event
  bool in_array_ = false;  // the top-level value is an array
  bool in_entry_ = false;  // depth 2 is the inside of an entry object
  size_t element_ = 0;     // elements of the top-level array seen so far
  std::string_view* field_ = nullptr;
  std::string key_;
  std::string fault_;
};

// An entry is at least "{}" and a separator, usually some sixty bytes; counting the opening braces
// sizes the list in one allocation without trusting a stray brace inside a text too far.
// memchr, which libc runs on wide registers, rather than a loop over every byte.
size_t likelyEntries(std::string_view bytes) {
  if (bytes.empty()) return 0;  // memchr must not see the null pointer of an empty view
  size_t braces = 0;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while ((at = static_cast<const char*>(std::memchr(at, '{', static_cast<size_t>(end - at)))) !=
         nullptr) {
    ++braces;
    ++at;
  }
  return std::min(braces, bytes.size() / 16);
}

}  // namespace

bool ParseReleaseLog(std::string_view bytes, std::vector<LogRelease>* entries,
                     DecodedTexts* decoded, std::string* err) {
  {
    // Scoped, so that a log left to the exact reader does not hold two lists at once.
    std::vector<LogRelease> read;
    read.reserve(likelyEntries(bytes));
    sys::PreferLargePages(read.data(), read.capacity() * sizeof(LogRelease));
    if (ScanCommonReleaseLog(bytes, &read)) {
      *entries = std::move(read);
      return true;
    }
  }
  return ParseReleaseLogExactly(bytes, entries, decoded, err);
}

bool ParseReleaseLogExactly(std::string_view bytes, std::vector<LogRelease>* entries,
                            DecodedTexts* decoded, std::string* err) {
  std::vector<LogRelease> read;
  read.reserve(likelyEntries(bytes));
  JsonSource source(bytes);
  LogHandler handler(source, &read, decoded);
  if (!source.Read(&handler, err)) return false;
  *entries = std::move(read);
  return true;
}

}  // namespace releaselog
