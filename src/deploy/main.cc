// Quorvanelle deploys a prepared website release to a web host over SSH and SFTP.
#include <csignal>

#include "deploy/config.h"
#include "deploy/run.h"
#include "msg/screens.h"

int main() {
  // Output errors are ignored; a standard output that was closed must not end the run halfway.
  std::signal(SIGPIPE, SIG_IGN);
  msg::PrintStart(msg::ProcessConsole(), "Tellibrookian", "Quorvanelle", "            v0.1");
  deploy::RunSettings settings;
  deploy::config(&settings);
  deploy::Deploy(settings);
}
