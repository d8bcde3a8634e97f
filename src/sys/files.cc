#include "sys/files.h"

#include "sys/memory.h"

namespace sys {
namespace {

constexpr int64_t kMebibyte = 1024 * 1024;
constexpr uint64_t kMaxReserved = uint64_t{1} << 30;

}  // namespace

bool InputFile::ReadToEnd(std::string* content, std::string* err) {
  char buffer[65536];
  for (;;) {
    const long n = Read(buffer, sizeof buffer, err);
    if (n < 0) return false;
    if (n == 0) return true;
    content->append(buffer, static_cast<size_t>(n));
  }
}

bool ReadFile(const std::string& path, std::string* content, std::string* read_err) {
  content->clear();
  if (read_err != nullptr) read_err->clear();
  if (StatPath(path) != PathStatus::kExists) return false;
  InputFile file;
  std::string err;
  if (file.Open(path, &err)) {
    // Room for the whole file at once: a buffer that grows by doubling copies a large file
    // several times over and touches about twice its size. The bound keeps a file that is not
    // what it seems from asking for all memory up front.
    uint64_t size = 0;
    if (file.Size(&size) && size <= kMaxReserved) {
      content->reserve(static_cast<size_t>(size));
      PreferLargePages(content->data(), content->capacity());
    }
    if (file.ReadToEnd(content, &err)) return true;
  }
  if (read_err != nullptr) *read_err = err;
  return true;
}

std::string DirSizeMB(const std::string& path) {
  int64_t total = TreeBytes(path);
  if (total < kMebibyte) return "";
  return " (" + std::to_string(total / kMebibyte) + " MB)";
}

}  // namespace sys
