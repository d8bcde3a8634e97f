#include "msg/console.h"

namespace msg {

Console& ProcessConsole() {
  static StdoutConsole console;
  return console;
}

}  // namespace msg
