/*
 * Hashes files on several threads that draw indexes from one atomic counter, while the calling
 * thread waits and reports progress. Each result goes into the slot of its index, so digests and
 * failures need no lock; the mutex guards only the count of running threads. Failures are gathered
 * after all threads are joined, which puts them in list order.
 */
#include "logtool/hash_pool.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "crypto/digest.h"
#include "sys/directories.h"

namespace logtool {
namespace {

// Reads `path` to its end into the digest, `size` bytes at a time through `buffer`.
bool hashFile(const std::string& path, char* buffer, size_t size, HashProgress* progress,
              std::string* digest, std::string* err) {
  sys::InputFile file;
  if (!sys::OpenInputFile(path, &file, err)) return false;
  crypto::Md5 md5;
  for (;;) {
    const long got = file.Read(buffer, size, err);
    if (got < 0) return false;
    if (got == 0) break;
    md5.Update(buffer, static_cast<size_t>(got));
    // Relaxed order is enough for plain counts that guard no other data.
    progress->bytes.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
  }
  *digest = crypto::LowerHex(md5.Finish());
  // A file that fails midway has added its bytes but is not counted here.
  progress->files.fetch_add(1, std::memory_order_relaxed);
  return true;
}

unsigned threadCount(unsigned wanted, size_t files) {
  unsigned n = wanted != 0 ? wanted : std::max(1u, std::thread::hardware_concurrency());
  // Eight threads wanted for three files gives three; an empty list still gives one, which finds
  // no work.
  return static_cast<unsigned>(std::min<size_t>(n, std::max<size_t>(files, 1)));
}

}  // namespace

bool HashFiles(const std::vector<std::string>& paths, const HashOptions& options,
               std::vector<std::string>* digests, std::vector<std::string>* errors) {
  digests->assign(paths.size(), std::string());
  std::vector<std::string> failures(paths.size());
  HashProgress progress;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = threadCount(options.threads, paths.size());

  // Invariant: each index of `paths` is taken by exactly one thread, which alone writes its slot
  // of *digests and of `failures`.
  auto work = [&] {
    std::unique_ptr<char[]> buffer(new char[options.buffer_bytes]);
    for (size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1)) {
      hashFile(paths[i], buffer.get(), options.buffer_bytes, &progress, &(*digests)[i],
               &failures[i]);
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_one();
  };
  std::vector<std::thread> threads;
  // Copied before any thread starts, since the threads lower running as they finish.
  const unsigned count = running;
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, options.tick);
      if (options.on_tick && running > 0) {
        // The lock is released during the callback, so that a slow one does not hold up threads
        // that are finishing.
        lock.unlock();
        options.on_tick(progress);
        lock.lock();
      }
    }
  }
  // The slots may be read only after this, and the last on_tick then sees the final counts.
  for (std::thread& thread : threads) thread.join();
  if (options.on_tick) options.on_tick(progress);

  errors->clear();
  for (std::string& failure : failures) {
    if (!failure.empty()) errors->push_back(std::move(failure));
  }
  return errors->empty();
}

}  // namespace logtool
