// The MD5 digests of a list of files, computed by a small pool of threads. Each thread takes the
// next file of the list, reads it from start to end through one buffer of its own and hands its
// digest back in the file's place in the list, so that the caller sees the list's order whatever
// order the threads finish in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace logtool {

// Counts of the work done so far, updated by the threads as they go.
struct HashProgress {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> bytes{0};
};

struct HashOptions {
  // The number of threads; 0 means one per core.
  unsigned threads = 0;
  // The bytes read at a time by each thread.
  size_t buffer_bytes = 512 * 1024;
  // Called from the caller's thread about every `tick` while the threads work, and once at the
  // end; may be empty.
  std::function<void(const HashProgress&)> on_tick;
  std::chrono::milliseconds tick{250};
};

// Computes the lower-case hexadecimal MD5 of each file of `paths`. Returns true with (*digests)[i]
// the digest of paths[i]; when a file cannot be opened or read, returns false with one sentence per
// such file in *errors, in the order of `paths`.
bool HashFiles(const std::vector<std::string>& paths, const HashOptions& options,
               std::vector<std::string>* digests, std::vector<std::string>* errors);

}  // namespace logtool
