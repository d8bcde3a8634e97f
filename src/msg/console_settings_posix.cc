#include "msg/console_settings.h"

namespace msg {

void RestoreConsoleOnExit() {}

}  // namespace msg
