// Fuzz target for the reader of sftpConfig.json. Besides crashes, hangs and leaks it checks the
// reader against a model of its rules built on nlohmann's DOM parser: the same files are accepted,
// an accepted file gives the same fields, a rejected one leaves the record alone and names a place
// inside the file.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "deploy/config_reader.h"
#include "fuzz_check.h"
#include "json_model.h"
#include "lib/ascii.h"

namespace {

using deploy::SFTPConfig;
using Json = nlohmann::ordered_json;

// Every field away from its default, so that a field the reader wrongly resets shows.
SFTPConfig preset() {
  SFTPConfig c;
  c.LocalReleasePath = "keep-path";
  c.Host = "keep-host";
  c.Port = 7;
  c.User = "keep-user";
  c.Password = "keep-pw";
  c.RemotetDirectoryName = "keep-dir";
  c.RequestsInFlight = 9;
  c.Channels = 5;
  c.DeleteRemoved = true;
  c.PrivateKeyFile = "keep-key";
  c.Compression = true;
  c.BatchMode = true;
  c.AllowFullUpload = true;
  c.PasswordFromEnvironment = "keep-variable";
  c.HostKeyFingerprint = "keep-fingerprint";
  c.Preview = true;
  c.CheckReleaseLog = true;
  return c;
}

std::string show(const SFTPConfig& c) {
  return "{" + c.LocalReleasePath + "|" + c.Host + "|" + std::to_string(c.Port) + "|" + c.User +
         "|" + c.Password + "|" + c.RemotetDirectoryName + "|" +
         std::to_string(c.RequestsInFlight) + "|" + std::to_string(c.Channels) + "|" +
         (c.DeleteRemoved ? "true" : "false") + "|" + c.PrivateKeyFile + "|" +
         (c.Compression ? "true" : "false") + "|" + (c.BatchMode ? "true" : "false") + "|" +
         (c.AllowFullUpload ? "true" : "false") + "|" + c.PasswordFromEnvironment + "|" +
         c.HostKeyFingerprint + "|" + (c.Preview ? "true" : "false") + "|" +
         (c.CheckReleaseLog ? "true" : "false") + "}";
}

bool same(const SFTPConfig& a, const SFTPConfig& b) {
  return a.LocalReleasePath == b.LocalReleasePath && a.Host == b.Host && a.Port == b.Port &&
         a.User == b.User && a.Password == b.Password &&
         a.RemotetDirectoryName == b.RemotetDirectoryName &&
         a.RequestsInFlight == b.RequestsInFlight && a.Channels == b.Channels &&
         a.DeleteRemoved == b.DeleteRemoved && a.PrivateKeyFile == b.PrivateKeyFile &&
         a.Compression == b.Compression && a.BatchMode == b.BatchMode &&
         a.AllowFullUpload == b.AllowFullUpload &&
         a.PasswordFromEnvironment == b.PasswordFromEnvironment &&
         a.HostKeyFingerprint == b.HostKeyFingerprint && a.Preview == b.Preview &&
         a.CheckReleaseLog == b.CheckReleaseLog;
}

using qvfuzz::Model;

// What the rules say about `bytes`; kUnknown when the DOM cannot tell, that is when the top-level
// object repeats a key (the DOM keeps one value per key and loses the order of the others).
Model expect(std::string_view bytes, SFTPConfig* want) {
  Json doc;
  if (std::optional<Model> decided =
          qvfuzz::StartModel(bytes, Json::parse_event_t::object_start, 1, &doc)) {
    return *decided;
  }
  if (!doc.is_object()) return Model::kReject;
  for (const auto& [key, value] : doc.items()) {
    const std::string k = lib::AsciiLower(key);
    if (value.is_null()) continue;
    // The number keys: a whole number that fits 64 bits, else the file is refused.
    int64_t SFTPConfig::*number = k == "port"               ? &SFTPConfig::Port
                                  : k == "requestsinflight" ? &SFTPConfig::RequestsInFlight
                                  : k == "channels"         ? &SFTPConfig::Channels
                                                            : nullptr;
    if (number != nullptr) {
      if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return Model::kReject;
        }
        want->*number = static_cast<int64_t>(value.get<uint64_t>());
      } else if (value.is_number_integer()) {
        want->*number = value.get<int64_t>();
      } else {
        return Model::kReject;
      }
      continue;
    }
    // The true/false keys: JSON true or false, else the file is refused.
    bool SFTPConfig::*flag = nullptr;
    for (const deploy::FlagField& field : deploy::kOptionalFlagFields) {
      if (k == lib::AsciiLower(field.key)) flag = field.flag;
    }
    if (flag != nullptr) {
      if (!value.is_boolean()) return Model::kReject;
      want->*flag = value.get<bool>();
      continue;
    }
    // The text keys, of the template or optional: a text, else the file is refused.
    for (const auto& fields : {std::span<const deploy::ConfigField>(deploy::kConfigFields),
                               std::span<const deploy::ConfigField>(deploy::kOptionalTextFields)}) {
      for (const deploy::ConfigField& field : fields) {
        if (field.text == nullptr || k != lib::AsciiLower(field.key)) continue;
        if (!value.is_string()) return Model::kReject;
        want->*field.text = value.get<std::string>();
      }
    }
  }
  return Model::kAccept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  SFTPConfig config = preset();
  std::string err;
  const bool ok = deploy::ParseConfig(bytes, &config, &err);

  if (!ok) {
    qvfuzz::CheckErrorText(bytes, err);
    QV_FUZZ_CHECK(same(config, preset()), "a rejected file changed the record to " + show(config));
    if (err.rfind("syntax error at line ", 0) == 0) {
      qvfuzz::CheckPlace(bytes, err, 0, sizeof("syntax error at line ") - 1);
    } else {
      const size_t at = err.rfind("\" at line ");
      qvfuzz::CheckPlace(bytes, err, at, sizeof("\" at line ") - 1);
    }
  }

  SFTPConfig want = preset();
  switch (expect(bytes, &want)) {
    case Model::kUnknown:
      break;
    case Model::kAccept:
      QV_FUZZ_CHECK(ok, "the rules accept the file, the reader says: " + err);
      QV_FUZZ_CHECK(same(config, want), "read " + show(config) + ", the rules give " + show(want));
      break;
    case Model::kReject:
      QV_FUZZ_CHECK(!ok, "the rules reject the file, the reader read " + show(config));
      break;
  }
  return 0;
}
