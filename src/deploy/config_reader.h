// Reading and writing of sftpConfig.json, the settings of a deployment run. The reader takes the
// file's bytes and fills the record by these rules: a key fills the field of the same name, with
// ASCII letter case disregarded; keys of no field are ignored whatever their value; the last of
// repeated keys counts; null leaves a field as it was; a value of the wrong kind, any text after
// the object, a byte-order mark and an empty file are faults. "RemoteDirectoryName", the spelling
// people write, fills RemotetDirectoryName when the file has no key for the latter. Values are
// taken exactly as written; checking them (empty texts, the ranges of the numbers) is left to the
// caller.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace deploy {

// The content of sftpConfig.json. The field names are also the file's keys: the first six in file
// order, then the optional ones, which the template leaves out.
struct SFTPConfig {
  std::string LocalReleasePath;
  std::string Host;
  int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string RemotetDirectoryName;
  int64_t RequestsInFlight = 1;  // SFTP requests kept outstanding; 1 waits for each answer
  int64_t Channels = 1;          // SFTP sessions on the one connection that carry the files
  bool DeleteRemoved = false;    // a synchronisation removes what the new release log dropped
  std::string PrivateKeyFile;    // an OpenSSH private key to log in with; "" logs in by password
  bool Compression = false;      // the SSH connection asks the server for zlib compression
  bool BatchMode = false;        // no question, no wait for Enter, an exit status that tells
  bool AllowFullUpload = false;  // batch mode may upload everything
  std::string PasswordFromEnvironment;  // the variable that holds the password; "" for none
  std::string HostKeyFingerprint;       // "SHA256:..." the server's host key must have
  bool Preview = false;                 // says what the run would do and changes nothing
  bool CheckReleaseLog = false;         // compares the release with its log before connecting
};

// A field of SFTPConfig and its key as the file writes it: `text` for a text field, `number` for
// a whole number; the other member is null.
struct ConfigField {
  const char* key;
  std::string SFTPConfig::*text;
  int64_t SFTPConfig::*number;
};

// The six fields in file order: the keys the template writes.
inline constexpr ConfigField kConfigFields[] = {
    {"LocalReleasePath", &SFTPConfig::LocalReleasePath, nullptr},
    {"Host", &SFTPConfig::Host, nullptr},
    {"Port", nullptr, &SFTPConfig::Port},
    {"User", &SFTPConfig::User, nullptr},
    {"Password", &SFTPConfig::Password, nullptr},
    {"RemotetDirectoryName", &SFTPConfig::RemotetDirectoryName, nullptr},
};

// The optional keys, whole numbers read as Port is. The template leaves them out: a missing one
// keeps its field's default.
inline constexpr ConfigField kOptionalNumberFields[] = {
    {"RequestsInFlight", nullptr, &SFTPConfig::RequestsInFlight},
    {"Channels", nullptr, &SFTPConfig::Channels},
};

// The optional text keys, read as Host is; a missing one keeps its field's default.
inline constexpr ConfigField kOptionalTextFields[] = {
    {"PrivateKeyFile", &SFTPConfig::PrivateKeyFile, nullptr},
    {"PasswordFromEnvironment", &SFTPConfig::PasswordFromEnvironment, nullptr},
    {"HostKeyFingerprint", &SFTPConfig::HostKeyFingerprint, nullptr},
};

// A field of SFTPConfig that holds JSON true or false, and its key as the file writes it.
struct FlagField {
  const char* key;
  bool SFTPConfig::*flag;
};

// The optional true/false keys; any value other than true, false or null is a fault of the file.
// A missing one keeps its field's default.
inline constexpr FlagField kOptionalFlagFields[] = {
    {"DeleteRemoved", &SFTPConfig::DeleteRemoved},
    {"Compression", &SFTPConfig::Compression},
    {"BatchMode", &SFTPConfig::BatchMode},
    {"AllowFullUpload", &SFTPConfig::AllowFullUpload},
    {"Preview", &SFTPConfig::Preview},
    {"CheckReleaseLog", &SFTPConfig::CheckReleaseLog},
};

// Parses the content of sftpConfig.json into *config, whose fields keep the values the caller set
// where the file gives none. Returns false with a sentence for the operator in *err on any fault,
// and then leaves *config unchanged. The keys of the top-level object that fill no field are
// appended to *unknownKeys, where given, as written and in file order.
bool ParseConfig(std::string_view bytes, SFTPConfig* config, std::string* err,
                 std::vector<std::string>* unknownKeys = nullptr);

// The key of SFTPConfig that `key`, a key no field takes, most likely misspells: the one within
// two letters' edits (letter case aside), or "" when none is that near.
std::string NearestConfigKey(std::string_view key);

// The text of the template: `config` as a JSON object with the six keys in field order, indented
// by one tab per level, without a final line feed. A text field that is not UTF-8 is written with
// U+FFFD for each bad byte.
std::string ConfigTemplateText(const SFTPConfig& config);

}  // namespace deploy
