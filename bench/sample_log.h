// The release logs the reader benchmarks measure: the shape a large site's log has, written
// tab-indented as the release tool writes it, the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>

namespace qvbench {

// A small deterministic generator of numbers and digests.
class Digits {
 public:
  explicit Digits(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }
  std::string Hex32() {
    static const char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (char& c : out) c = kHex[Next() % 16];
    return out;
  }

 private:
  uint64_t state_;
};

inline void AppendEntry(std::string* log, const std::string& path, const std::string& md5f,
                        bool first) {
  *log += first ? "\n" : ",\n";
  *log += "\t{\n\t\t\"path\": \"" + path + "\",\n\t\t\"md5f\": \"" + md5f + "\"\n\t}";
}

// A log of `entries` entries: directories "asset/img/dir<n>", each followed by nine files
// "asset/img/dir<n>/file<m>.png" with a 32-character digest; `seed` picks the names and digests.
inline std::string MakeLog(int entries, uint64_t seed) {
  Digits digits(seed);
  std::string log = "[";
  log.reserve(static_cast<size_t>(entries) * 90);
  int dir = 0;
  std::string dir_path;
  for (int i = 0; i < entries; ++i) {
    if (i % 10 == 0) {
      dir_path = "asset/img/dir" + std::to_string(dir++);
      AppendEntry(&log, dir_path, "", i == 0);
    } else {
      AppendEntry(&log, dir_path + "/file" + std::to_string(digits.Next() % 10000) + ".png",
                  digits.Hex32(), false);
    }
  }
  log += "\n]";
  return log;
}

}  // namespace qvbench
