// quorvanelle-log makes and checks the release log that quorvanelle deploys by.
#include <iostream>
#include <string>
#include <vector>

#include "logtool/local_fs.h"
#include "logtool/log_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return logtool::RunLogTool(args, std::cout, std::cerr, logtool::StandardErrorIsTerminal());
}
