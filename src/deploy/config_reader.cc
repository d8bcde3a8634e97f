#include "deploy/config_reader.h"

#include <algorithm>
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
  const std::vector<std::string>& unknownKeys() const { return unknown_keys_; }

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
    unknown_keys_.push_back(key);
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
  std::vector<std::string> unknown_keys_;
};

// The edits (insertions, removals, replacements, swaps of two neighbours) that turn `a` into `b`,
// ASCII letter case aside.
size_t editDistance(std::string_view a, std::string_view b) {
  auto same = [](char x, char y) { return lib::EqualsIgnoringAsciiCase({&x, 1}, {&y, 1}); };
  const size_t width = b.size() + 1;
  std::vector<size_t> d((a.size() + 1) * width);
  for (size_t i = 0; i <= a.size(); ++i) d[i * width] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t best = std::min({d[(i - 1) * width + j] + 1, d[i * width + j - 1] + 1,
                              d[(i - 1) * width + j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        best = std::min(best, d[(i - 2) * width + j - 2] + 1);
      }
      d[i * width + j] = best;
    }
  }
  return d[a.size() * width + b.size()];
}

}  // namespace

bool ParseConfig(std::string_view bytes, SFTPConfig* config, std::string* err,
                 std::vector<std::string>* unknownKeys) {
  SFTPConfig read = *config;
  JsonSource source(bytes);
  ConfigHandler handler(source, &read);
  if (!source.Read(&handler, err)) return false;
  if (handler.remoteDirAlias()) read.RemotetDirectoryName = *handler.remoteDirAlias();
  *config = std::move(read);
  if (unknownKeys != nullptr) {
    unknownKeys->insert(unknownKeys->end(), handler.unknownKeys().begin(),
                        handler.unknownKeys().end());
  }
  return true;
}

std::string NearestConfigKey(std::string_view key) {
  std::vector<const char*> keys = {kRemoteDirAlias};
  for (const ConfigField& field : kConfigFields) keys.push_back(field.key);
  for (const ConfigField& field : kOptionalNumberFields) keys.push_back(field.key);
  for (const ConfigField& field : kOptionalTextFields) keys.push_back(field.key);
  for (const FlagField& field : kOptionalFlagFields) keys.push_back(field.key);
  // Two edits in a short key would make another word of it.
  size_t best = key.size() < 6 ? 1 : 2;
  std::string nearest;
  for (const char* known : keys) {
    const size_t distance = editDistance(key, known);
    if (distance <= best && (nearest.empty() || distance < best)) {
      best = distance;
      nearest = known;
    }
  }
  return nearest;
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
