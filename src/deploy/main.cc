// Quorvanelle deploys a prepared website release to a web host over SSH and SFTP.
#include "deploy/config.h"
#include "deploy/run.h"
#include "msg/console_settings.h"
#include "msg/screens.h"
#include "sys/process.h"
#include "version.h"

int main() {
  // Output errors are ignored; a standard output that was closed must not end the run halfway.
  msg::RestoreConsoleOnExit();
  sys::PrepareProcess();
  msg::PrintStart(msg::ProcessConsole(), "Tellibrookian", "Quorvanelle",
                  "            v" QV_VERSION);
  deploy::RunSettings settings;
  deploy::config(&settings);
  deploy::Deploy(settings);
}
