#include <csignal>

#include "sys/process.h"

namespace sys {

void PrepareProcess() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace sys
