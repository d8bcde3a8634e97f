// The configuration step of a run: find sftpConfig.json beside the executable, write a template
// when it is missing, read it and check every value in a fixed order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/config_reader.h"
#include "deploy/settings.h"
#include "sys/process.h"

namespace deploy {

// What the check of a configuration needs besides the file's values: the keys the file gave that
// fill no field, and the process's environment variables.
struct ConfigContext {
  std::vector<std::string> unknownKeys = {};
  std::function<std::optional<std::string>(const std::string& name)> environment =
      sys::EnvironmentVariable;
};

// Checks `config` in the order: with BatchMode, no unknown key; LocalReleasePath, release path
// exists, Host, Port, User, the password (Password, or the variable PasswordFromEnvironment names,
// not both; it may be empty when PrivateKeyFile is given: it is then the key's passphrase),
// RequestsInFlight (1 to 1024), Channels (1 to 16), HostKeyFingerprint (empty, or "SHA256:" and
// 43 characters of base64), and takes the values over into *settings; BatchMode first of all, so
// that every stop ends as it says. Returns the stop of the first failing check (later values are
// then not taken over), or nothing when all pass. Whether the key file exists is left to the login.
std::optional<Stop> CheckConfig(const SFTPConfig& config, RunSettings* settings,
                                const ConfigContext& context = {});

// Whether `text`, the content of a configuration file that is no valid JSON, still sets BatchMode
// to true as far as it can be read: a key "BatchMode" (any letter case) followed by ":" and true.
// A script that runs the program with such a file is told of the fault by the exit status.
bool AsksForBatchMode(std::string_view text);

// Reads `<wd>/sftpConfig.json` into *settings. When the file is missing, writes the template and
// returns the stop that asks the operator to fill it in; a write failure of the template returns
// its own stop. Every fault returns its stop; nothing on success.
std::optional<Stop> LoadConfig(const std::string& wd, RunSettings* settings);

// The configuration step of the program: finds the executable's directory and loads the
// configuration, ending the run in the fatal stop on any fault.
void config(RunSettings* settings);

}  // namespace deploy
