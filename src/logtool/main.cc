// quorvanelle-log makes and checks the release log that quorvanelle deploys by.
#include "logtool/log_tool.h"
#include "msg/console.h"
#include "msg/console_settings.h"
#include "sys/process.h"

int main(int argc, char** argv) {
  msg::RestoreConsoleOnExit();
  sys::PrepareProcess();
  return logtool::RunLogTool(sys::CommandLineArguments(argc, argv), msg::ProcessConsole(),
                             msg::ProcessErrorConsole());
}
