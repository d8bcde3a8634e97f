// Names from a release on the operator's screen. A name may hold any byte, and a control
// character in it would move the cursor, retitle, clear or recolour the terminal.
#pragma once

#include <string>
#include <string_view>

namespace msg {

// `name` with each C0 control, DEL and C1 control, and each byte that is not part of well-formed
// UTF-8, shown as "?"; a name without them is returned byte for byte.
std::string PrintableName(std::string_view name);

}  // namespace msg
