// Byte counts as people read them, the same in every line that shows a size or a rate.
#pragma once

#include <cstdint>
#include <string>

namespace msg {

// "0 B" to "1023 B", then one decimal and KiB, MiB, GiB or TiB ("1.5 KiB", "1023.9 MiB"). A value
// that would round to 1024.0 of one unit is shown as 1.0 of the next; TiB is the largest unit.
std::string HumanBytes(uint64_t bytes);

}  // namespace msg
