// Reading and writing of sftpConfig.json, the settings of a deployment run. The reader takes the
// file's bytes and fills the record by these rules: a key fills the field of the same name, with
// ASCII letter case disregarded; keys of no field are ignored whatever their value; the last of
// repeated keys counts; null leaves a field as it was; a value of the wrong kind, any text after
// the object, a byte-order mark and an empty file are faults. "RemoteDirectoryName", the spelling
// people write, fills RemotetDirectoryName when the file has no key for the latter. Values are
// taken exactly as written; checking them (empty texts, the port's range) is left to the caller.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace deploy {

// The content of sftpConfig.json. The field names are also the file's keys, in file order.
struct SFTPConfig {
  std::string LocalReleasePath;
  std::string Host;
  int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string RemotetDirectoryName;
};

// A field of SFTPConfig and its key as the file writes it: `text` for a text field, `number` for
// the one number, Port; the other member is null.
struct ConfigField {
  const char* key;
  std::string SFTPConfig::*text;
  int64_t SFTPConfig::*number;
};

// The six fields in file order: the one list of the file's keys.
inline constexpr ConfigField kConfigFields[] = {
    {"LocalReleasePath", &SFTPConfig::LocalReleasePath, nullptr},
    {"Host", &SFTPConfig::Host, nullptr},
    {"Port", nullptr, &SFTPConfig::Port},
    {"User", &SFTPConfig::User, nullptr},
    {"Password", &SFTPConfig::Password, nullptr},
    {"RemotetDirectoryName", &SFTPConfig::RemotetDirectoryName, nullptr},
};

// Parses the content of sftpConfig.json into *config, whose fields keep the values the caller set
// where the file gives none. Returns false with a sentence for the operator in *err on any fault,
// and then leaves *config unchanged.
bool ParseConfig(std::string_view bytes, SFTPConfig* config, std::string* err);

// The text of the template: `config` as a JSON object with the six keys in field order, indented
// by one tab per level, without a final line feed. A text field that is not UTF-8 is written with
// U+FFFD for each bad byte.
std::string ConfigTemplateText(const SFTPConfig& config);

}  // namespace deploy
