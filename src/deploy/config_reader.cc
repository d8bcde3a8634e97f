#include "deploy/config_reader.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "deploy/json_text.h"

namespace deploy {
namespace {

using json = nlohmann::json;

enum class Field { kNone, kText, kPort };

// Receives the parser's events for sftpConfig.json. Only the members of the top-level object are
// read; everything nested below them is passed over. Invariant: only the first fault is kept, and
// after it no field is written.
class ConfigHandler {
 public:
  ConfigHandler(const JsonSource& source, SFTPConfig* config) : source_(source), config_(config) {}

  const std::string& fault() const { return fault_; }

  bool null() { return true; }  // leaves the field, or at the top level every field, alone
  bool boolean(bool value) { return Value(value ? JsonKind::kTrue : JsonKind::kFalse); }
  bool number_integer(json::number_integer_t value) {
    if (!AtPort()) return Value(JsonKind::kNumber);
    config_->Port = value;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (!AtPort()) return Value(JsonKind::kNumber);
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      Fault(AtKey() + ": the number " + std::to_string(value) + " is out of range");
    } else {
      config_->Port = static_cast<int64_t>(value);
    }
    return true;
  }
  bool number_float(json::number_float_t, const json::string_t& raw) {
    if (!AtPort()) return Value(JsonKind::kNumber);
    // The parser hands over integers beyond 64 bits as floating point; their text has no fraction
    // or exponent.
    if (raw.find_first_of(".eE") == std::string::npos) {
      Fault(AtKey() + ": the number " + raw + " is out of range");
    } else {
      KindFault("a whole number", raw);
    }
    return true;
  }
  bool string(json::string_t& value) {
    if (!AtMember() || field_ != Field::kText) return Value(JsonKind::kText);
    text_field_->assign(value);
    return true;
  }
  bool start_object() {
    if (depth_ == 0) in_object_ = true;
    if (depth_ == 1) Value(JsonKind::kObject);
    ++depth_;
    return true;
  }
  bool start_array() {
    if (depth_ <= 1) Value(JsonKind::kArray);
    ++depth_;
    return true;
  }
  bool end_object() { return EndContainer(); }
  bool end_array() { return EndContainer(); }
  bool key(json::string_t& key) {
    if (depth_ != 1 || !in_object_) return true;
    key_.assign(key);
    field_ = Field::kNone;
    if (EqualsIgnoringAsciiCase(key, "Port")) {
      field_ = Field::kPort;
      return true;
    }
    std::pair<const char*, std::string*> texts[] = {
        {"LocalReleasePath", &config_->LocalReleasePath},
        {"Host", &config_->Host},
        {"User", &config_->User},
        {"Password", &config_->Password},
        {"RemotetDirectoryName", &config_->RemotetDirectoryName},
    };
    for (const auto& [name, field] : texts) {
      // Field names differ other than in letter case, so an exact match and a match without
      // regard to case always pick the same field.
      if (EqualsIgnoringAsciiCase(key, name)) {
        field_ = Field::kText;
        text_field_ = field;
      }
    }
    return true;
  }

 private:
  // True when the current value is the value of a member of the top-level object.
  bool AtMember() const { return depth_ == 1 && in_object_ && fault_.empty(); }
  bool AtPort() const { return AtMember() && field_ == Field::kPort; }

  // "\"<key as written>\" at line <line of the current value>".
  std::string AtKey() const {
    return "\"" + key_ + "\" at line " + std::to_string(source_.CurrentLine());
  }

  // A value of kind `kind` at the top level or as a member's value; deeper values are ignored.
  bool Value(JsonKind kind) {
    if (depth_ == 0) {
      Fault(std::string("expected an object at the top level, found ") + FoundText(kind));
    } else if (AtMember()) {
      if (field_ == Field::kText) KindFault("a text", FoundText(kind));
      if (field_ == Field::kPort) KindFault("a whole number", FoundText(kind));
    }
    return true;
  }

  bool EndContainer() {
    --depth_;
    return true;
  }

  void KindFault(const std::string& expected, const std::string& found) {
    Fault(AtKey() + ": expected " + expected + ", found " + found);
  }

  void Fault(std::string text) {
    if (fault_.empty()) fault_ = std::move(text);
  }

  const JsonSource& source_;
  SFTPConfig* config_;
  int depth_ = 0;  // containers open around the current event
  bool in_object_ = false;
  Field field_ = Field::kNone;
  std::string* text_field_ = nullptr;
  std::string key_;
  std::string fault_;
};

}  // namespace

bool ParseConfig(std::string_view bytes, SFTPConfig* config, std::string* err) {
  if (!CheckJsonStart(bytes, err)) return false;
  SFTPConfig read = *config;
  JsonSource source(bytes);
  ConfigHandler handler(source, &read);
  if (!source.Parse(&handler, err)) return false;
  if (!handler.fault().empty()) {
    *err = handler.fault();
    return false;
  }
  *config = std::move(read);
  return true;
}

nlohmann::ordered_json ConfigToJson(const SFTPConfig& config) {
  nlohmann::ordered_json object;
  object["LocalReleasePath"] = config.LocalReleasePath;
  object["Host"] = config.Host;
  object["Port"] = config.Port;
  object["User"] = config.User;
  object["Password"] = config.Password;
  object["RemotetDirectoryName"] = config.RemotetDirectoryName;
  return object;
}

}  // namespace deploy
