#include "msg/byte_size.h"

#include <cstdio>
#include <iterator>

namespace msg {

std::string HumanBytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  // Dividing by powers of two is exact, so the value printed is the byte count's own.
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Rounded to one decimal, 1023.96 would read "1024.0": such a value takes the next unit.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace msg
