// Where the release's files are read from: the disk in the program, a stand-in in tests that
// makes a read fail part-way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace deploy {

// One local file open for reading.
class LocalFile {
 public:
  virtual ~LocalFile() = default;
  // Reads up to `size` bytes into `buf`: the number read, 0 at the end, or -1 with *err.
  virtual long Read(char* buf, size_t size, std::string* err) = 0;
  // The file's size now; false when it cannot be found.
  virtual bool Size(uint64_t* size) const = 0;
};

class LocalFiles {
 public:
  virtual ~LocalFiles() = default;
  // Opens the file at the native path `path`; nullptr with *err when it cannot. Anything that is
  // not a regular file is refused without blocking (sys::InputFile::Open).
  virtual std::unique_ptr<LocalFile> Open(const std::string& path, std::string* err) = 0;
};

// The files on the disk, through sys::InputFile.
LocalFiles& DiskFiles();

// The local file of a log path: the release directory joined with `path`, "/" turned into the
// platform's separator, cleaned lexically.
std::string LocalPathOf(const std::string& localReleasePath, const std::string& path);

}  // namespace deploy
