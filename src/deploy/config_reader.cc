#include "deploy/config_reader.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "lib/ascii.h"
#include "lib/json_text.h"

namespace deploy {
namespace {

using lib::FoundText;
using lib::JsonKind;
using lib::JsonSource;

using json = nlohmann::json;

enum class Field { kNone, kText, kNumber, kFlag, kAlias };

// The spelling of the remote directory's key that people write, read where the file lacks the
// documented "RemotetDirectoryName".
constexpr char kRemoteDirAlias[] = "RemoteDirectoryName";

// Receives the parser's events for sftpConfig.json. Only the members of the top-level object are
// read; everything nested below them is passed over. Invariant: only the first fault is kept, and
// after it no field is written.
class ConfigHandler {
 public:
  ConfigHandler(const JsonSource& source, SFTPConfig* config) : source_(source), config_(config) {}

  const std::string& fault() const { return fault_; }

  // The value of the alias "RemoteDirectoryName" when the file gives it and no key at all for
  // "RemotetDirectoryName", which counts over the alias wherever the two stand.
  const std::optional<std::string>& remoteDirAlias() const {
    static const std::optional<std::string> kNone;
    return remote_dir_key_seen_ ? kNone : remote_dir_alias_;
  }

  bool null() { return true; }  // leaves the field, or at the top level every field, alone
  bool boolean(bool value) {
    if (!atMember() || field_ != Field::kFlag) {
      return checkKind(value ? JsonKind::kTrue : JsonKind::kFalse);
    }
    *flag_field_ = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    if (!atNumber()) return checkKind(JsonKind::kNumber);
    *number_field_ = value;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (!atNumber()) return checkKind(JsonKind::kNumber);
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      setFault(atKey() + ": the number " + std::to_string(value) + " is out of range");
    } else {
      *number_field_ = static_cast<int64_t>(value);
    }
    return true;
  }
  bool number_float(json::number_float_t, const json::string_t& raw) {
    if (!atNumber()) return checkKind(JsonKind::kNumber);
    // The parser hands over integers beyond 64 bits as floating point; their text has no fraction
    // or exponent.
    if (raw.find_first_of(".eE") == std::string::npos) {
      setFault(atKey() + ": the number " + raw + " is out of range");
    } else {
      kindFault("a whole number", raw);
    }
    return true;
  }
  bool string(json::string_t& value) {
    if (!atMember() || (field_ != Field::kText && field_ != Field::kAlias)) {
      return checkKind(JsonKind::kText);
    }
    if (field_ == Field::kAlias) {
      remote_dir_alias_ = value;
    } else {
      text_field_->assign(value);
    }
    return true;
  }
  bool start_object() {
    if (depth_ == 0) in_object_ = true;
    if (depth_ == 1) checkKind(JsonKind::kObject);
    ++depth_;
    return true;
  }
  bool start_array() {
    if (depth_ <= 1) checkKind(JsonKind::kArray);
    ++depth_;
    return true;
  }
  bool end_object() { return endContainer(); }
  bool end_array() { return endContainer(); }
  bool key(json::string_t& key) {
    if (depth_ != 1 || !in_object_) return true;
    key_.assign(key);
    field_ = Field::kNone;
    if (lib::EqualsIgnoringAsciiCase(key, kRemoteDirAlias)) {
      field_ = Field::kAlias;
      return true;
    }
    // Field names differ other than in letter case, so an exact match and a match without
    // regard to case always pick the same field.
    for (const ConfigField& field : kConfigFields) {
      if (lib::EqualsIgnoringAsciiCase(key, field.key)) return select(field);
    }
    for (const ConfigField& field : kOptionalNumberFields) {
      if (lib::EqualsIgnoringAsciiCase(key, field.key)) return select(field);
    }
    for (const ConfigField& field : kOptionalTextFields) {
      if (lib::EqualsIgnoringAsciiCase(key, field.key)) return select(field);
    }
    for (const FlagField& field : kOptionalFlagFields) {
      if (lib::EqualsIgnoringAsciiCase(key, field.key)) {
        field_ = Field::kFlag;
        flag_field_ = &(config_->*field.flag);
        return true;
      }
    }
    return true;
  }

 private:
  // Makes `field` the one the value after the current key fills.
  bool select(const ConfigField& field) {
    if (field.number != nullptr) {
      field_ = Field::kNumber;
      number_field_ = &(config_->*field.number);
    } else {
      field_ = Field::kText;
      text_field_ = &(config_->*field.text);
      if (field.text == &SFTPConfig::RemotetDirectoryName) remote_dir_key_seen_ = true;
    }
    return true;
  }

  // True when the current value is the value of a member of the top-level object.
  bool atMember() const { return depth_ == 1 && in_object_ && fault_.empty(); }
  bool atNumber() const { return atMember() && field_ == Field::kNumber; }

  // "\"<key as written>\" at line <line of the current value>".
  std::string atKey() const {
    return "\"" + key_ + "\" at line " + std::to_string(source_.CurrentLine());
  }

  // A value of kind `kind` at the top level or as a member's value; deeper values are ignored.
  bool checkKind(JsonKind kind) {
    if (depth_ == 0) {
      setFault(std::string("expected an object at the top level, found ") + FoundText(kind));
    } else if (atMember()) {
      if (field_ == Field::kText || field_ == Field::kAlias) kindFault("a text", FoundText(kind));
      if (field_ == Field::kNumber) kindFault("a whole number", FoundText(kind));
      if (field_ == Field::kFlag) kindFault("true or false", FoundText(kind));
    }
    return true;
  }

  bool endContainer() {
    --depth_;
    return true;
  }

  void kindFault(const std::string& expected, const std::string& found) {
    setFault(atKey() + ": expected " + expected + ", found " + found);
  }

  void setFault(std::string text) {
    if (fault_.empty()) fault_ = std::move(text);
  }

  const JsonSource& source_;
  SFTPConfig* config_;
  int depth_ = 0;  // containers open around the current event
  bool in_object_ = false;
  Field field_ = Field::kNone;
  std::string* text_field_ = nullptr;
  int64_t* number_field_ = nullptr;
  bool* flag_field_ = nullptr;
  std::string key_;
  std::string fault_;
  bool remote_dir_key_seen_ = false;
  std::optional<std::string> remote_dir_alias_;
};

}  // namespace

bool ParseConfig(std::string_view bytes, SFTPConfig* config, std::string* err) {
  SFTPConfig read = *config;
  JsonSource source(bytes);
  ConfigHandler handler(source, &read);
  if (!source.Read(&handler, err)) return false;
  if (handler.remoteDirAlias()) read.RemotetDirectoryName = *handler.remoteDirAlias();
  *config = std::move(read);
  return true;
}

std::string ConfigTemplateText(const SFTPConfig& config) {
  nlohmann::ordered_json object;
  for (const ConfigField& field : kConfigFields) {
    if (field.number != nullptr) {
      object[field.key] = config.*field.number;
    } else {
      object[field.key] = config.*field.text;
    }
  }
  // Replacing bad bytes, rather than refusing them, leaves the dump nothing to throw for.
  return object.dump(1, '\t', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace deploy
