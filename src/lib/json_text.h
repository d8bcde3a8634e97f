// Helpers shared by the JSON readers of sftpConfig.json and of the release log: the checks made
// before the parser runs, the position of a byte as a line and column, and the sentences that tell
// the operator what is wrong with a file. The readers run nlohmann's SAX parser through JsonSource,
// which lets their handlers ask on which line the value they are handed stands.
#pragma once

#include <cstddef>
#include <exception>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lib {

// A place in a text, both counted from 1. The column counts characters (UTF-8 sequences), a tab
// counting as one.
struct TextPosition {
  size_t line = 1;
  size_t column = 1;
};

// Returns the position of the byte at `offset` in `text`; an offset at or past the end gives the
// position just after the last character.
TextPosition PositionAt(std::string_view text, size_t offset);

// Checks what the parser would let through or word badly: an empty file, a file of white space
// only, a byte-order mark, a NUL byte. Returns false with a sentence in *err on the first found.
bool CheckJsonStart(std::string_view text, std::string* err);

// Turns a fault that nlohmann's SAX parser reports at `position` (its count of characters read)
// into "syntax error at line L, column C: <what is wrong>".
std::string SyntaxErrorText(std::string_view text, size_t position,
                            const nlohmann::json::exception& fault);

// The kind of a JSON value as the fault sentences name it after "found": "a text", "a number",
// "true", "false", "null", "an object", "an array".
enum class JsonKind { kNull, kTrue, kFalse, kNumber, kText, kObject, kArray };
const char* FoundText(JsonKind kind);

// Feeds the parser one byte at a time and notes in a shared cell how far it has read, so that a
// SAX event can be placed in the text (the events themselves carry no position).
class TrackingCursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingCursor(const char* at, const char** read_end) : at_(at), read_end_(read_end) {}

  reference operator*() const { return *at_; }
  TrackingCursor& operator++() {
    *read_end_ = ++at_;
    return *this;
  }
  TrackingCursor operator++(int) {
    TrackingCursor before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingCursor& other) const { return at_ == other.at_; }
  bool operator!=(const TrackingCursor& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** read_end_;
};

// A JSON text being read by nlohmann's SAX parser: the one way both readers run it. The handler
// given to Read() receives the parser's value and structure events (null, boolean,
// number_integer, number_unsigned, number_float, string, start_object, key, end_object,
// start_array, end_array), may call CurrentLine() from inside them, and keeps the first fault it
// finds in the values for fault(). Invariant: `text` outlives this object.
class JsonSource {
 public:
  explicit JsonSource(std::string_view text) : text_(text), read_end_(text.data()) {}

  std::string_view text() const { return text_; }

  // The line of the token that the current event reports (its last byte).
  size_t CurrentLine() const;
  // How many bytes the parser has read: inside a text's event, the offset just past its closing
  // quote.
  size_t ReadOffset() const { return static_cast<size_t>(read_end_ - text_.data()); }

  // Checks the text with CheckJsonStart, runs the parser over it and asks the handler for its
  // fault. Returns true when none of them finds one; else false with the first sentence in *err.
  // The handler's events return true to go on, false to stop early.
  template <class Handler>
  bool Read(Handler* handler, std::string* err);

 private:
  template <class Handler>
  class Forwarder;

  std::string_view text_;
  const char* read_end_;
};

// Passes the parser's events on to the handler and turns its syntax faults into our sentence.
template <class Handler>
class JsonSource::Forwarder {
 public:
  using json = nlohmann::json;

  Forwarder(std::string_view text, Handler* handler, std::string* err)
      : text_(text), handler_(handler), err_(err) {}

  bool null() { return handler_->null(); }
  bool boolean(bool value) { return handler_->boolean(value); }
  bool number_integer(json::number_integer_t value) { return handler_->number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return handler_->number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& raw) {
    return handler_->number_float(value, raw);
  }
  bool string(json::string_t& value) { return handler_->string(value); }
  bool binary(json::binary_t&) { return true; }  // never sent for JSON text
  bool start_object(std::size_t) { return handler_->start_object(); }
  bool key(json::string_t& key) { return handler_->key(key); }
  bool end_object() { return handler_->end_object(); }
  bool start_array(std::size_t) { return handler_->start_array(); }
  bool end_array() { return handler_->end_array(); }
  bool parse_error(std::size_t position, const std::string&, const json::exception& fault) {
    *err_ = SyntaxErrorText(text_, position, fault);
    syntax_fault_ = true;
    return false;
  }

  bool syntax_fault() const { return syntax_fault_; }

 private:
  bool syntax_fault_ = false;
  std::string_view text_;
  Handler* handler_;
  std::string* err_;
};

template <class Handler>
bool JsonSource::Read(Handler* handler, std::string* err) {
  if (!CheckJsonStart(text_, err)) return false;
  read_end_ = text_.data();
  Forwarder<Handler> forwarder(text_, handler, err);
  TrackingCursor first(text_.data(), &read_end_);
  TrackingCursor last(text_.data() + text_.size(), &read_end_);
  try {
    nlohmann::json::sax_parse(first, last, &forwarder);
  } catch (const std::bad_alloc&) {
    *err = "not enough memory to read the file";
    return false;
  } catch (const std::exception& e) {
    *err = std::string("the file could not be read: ") + e.what();
    return false;
  }
  if (forwarder.syntax_fault()) return false;
  if (!handler->fault().empty()) {
    *err = handler->fault();
    return false;
  }
  return true;
}

}  // namespace lib
