/*
 * Ignores SIGPIPE, so that writing to a closed pipe returns an error, and copies arguments and
 * environment values byte for byte.
 */
#include <csignal>
#include <cstdlib>

#include "sys/process.h"

namespace sys {

void PrepareProcess() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // With argc 0 the range is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace sys
