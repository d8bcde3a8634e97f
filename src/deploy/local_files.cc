/*
 * Reads the release's files from the disk: one shared, stateless Disk hands out a DiskFile for
 * each opened file, and LocalPathOf turns a log path into the native path to open.
 */
#include "deploy/local_files.h"

#include "sys/files.h"
#include "sys/paths.h"

namespace deploy {
namespace {

class DiskFile : public LocalFile {
 public:
  bool Open(const std::string& path, std::string* err) { return file_.Open(path, err); }
  long Read(char* buf, size_t size, std::string* err) override {
    return file_.Read(buf, size, err);
  }
  bool Size(uint64_t* size) const override { return file_.Size(size); }

 private:
  sys::InputFile file_;
};

class Disk : public LocalFiles {
 public:
  std::unique_ptr<LocalFile> Open(const std::string& path, std::string* err) override {
    auto file = std::make_unique<DiskFile>();
    // Only a file that opened is handed out, so a caller's Read and Size never meet an unopened
    // one.
    if (!file->Open(path, err)) return nullptr;
    return file;
  }
};

}  // namespace

LocalFiles& DiskFiles() {
  static Disk disk;
  return disk;
}

std::string LocalPathOf(const std::string& localReleasePath, const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '/') c = sys::kPathSeparator;
  }
  return sys::JoinPath(localReleasePath, native);
}

}  // namespace deploy
