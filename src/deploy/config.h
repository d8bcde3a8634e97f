// The configuration step of a run: find sftpConfig.json beside the executable, write a template
// when it is missing, read it and check every value in a fixed order.
#pragma once

#include <optional>
#include <string>

#include "deploy/config_reader.h"
#include "deploy/settings.h"

namespace deploy {

// Checks `config` in the order LocalReleasePath, release path exists, Host, Port, User,
// Password (which may be empty when PrivateKeyFile is given: it is then the key's passphrase),
// RequestsInFlight (1 to 1024), Channels (1 to 16), and takes the values over into *settings.
// Returns the stop of the first failing check (later values are then not taken over), or nothing
// when all pass. Whether the key file exists is left to the login.
std::optional<Stop> CheckConfig(const SFTPConfig& config, RunSettings* settings);

// Reads `<wd>/sftpConfig.json` into *settings. When the file is missing, writes the template and
// returns the stop that asks the operator to fill it in; a write failure of the template returns
// its own stop. Every fault returns its stop; nothing on success.
std::optional<Stop> LoadConfig(const std::string& wd, RunSettings* settings);

// The configuration step of the program: finds the executable's directory and loads the
// configuration, ending the run in the fatal stop on any fault.
void config(RunSettings* settings);

}  // namespace deploy
