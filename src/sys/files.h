// Small routines on local files: whole-file reads, owner-only writes, the size of a release
// directory, and the text of a failed system call. Paths are UTF-8 texts on every platform; on
// Windows they reach the system through its wide-character functions, and files are always read
// and written as bytes, never translated as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// "<op> <path>: <reason>", the reason being the system's text for `errnum` in lower case, e.g.
// "open /srv/a.css: no such file or directory". `errnum` is an errno value on POSIX systems and
// a GetLastError() code on Windows.
std::string SystemError(std::string_view op, std::string_view path, int errnum);

// What a status query of a path (following links) found.
enum class PathStatus { kExists, kMissing, kUnknown };

// kExists when the status of `path` can be read; kMissing when the path or a directory on the way
// does not exist; kUnknown for any other failure (no access, a malformed name, ...).
PathStatus StatPath(const std::string& path);

// A local file opened for sequential reads in binary mode. Closed when the object goes.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` for reading. Anything that is not a regular file (a directory, a FIFO, a
  // socket, a device) is refused without blocking: false with *err "not a regular file". Other
  // failures: false with *err SystemError("open", path, ...).
  bool Open(const std::string& path, std::string* err);

  // True when the last Open failed because the path names no regular file.
  bool RefusedNotRegular() const { return not_regular_; }

  // Reads up to `size` bytes into `buf`. Returns the number read, 0 at the end of the file, or
  // -1 with *err SystemError("read", path, ...).
  long Read(char* buf, size_t size, std::string* err);

  // Reads from where the file stands to its end, appending to *content. Returns false with *err
  // as Read's when a read fails; what was read before stays in *content.
  bool ReadToEnd(std::string* content, std::string* err);

  // Sets *size to the file's size in bytes as the system reports it now; false when it cannot.
  bool Size(uint64_t* size) const;

 private:
  void close();

  std::string path_;
  intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
  bool not_regular_ = false;
};

// Returns false when the status of `path` cannot be read (following links). Otherwise returns
// true with the file's content in *content; a failure to open or read it, or a path that names
// no regular file, then leaves *content with what was read before, often nothing, and sets
// *read_err (when given) to the reason as InputFile words it ("not a regular file", "open <path>:
// permission denied", ...). *read_err is cleared when the whole file was read.
bool ReadFile(const std::string& path, std::string* content, std::string* read_err = nullptr);

// The total size of the files under `path` (symbolic links not followed) as " (<N> MB)" with N in
// whole mebibytes, or the empty text below one mebibyte. An entry whose status cannot be read and
// a directory that cannot be listed are left out; the walk goes on with the rest.
std::string DirSizeMB(const std::string& path);

// The bytes counted by DirSizeMB.
int64_t TreeBytes(const std::string& path);

// Writes `data` to a new file beside `path` and renames it into place, so that `path` holds either
// its old content or all of `data`, never a part. On failure the new file is removed, `path` is
// unchanged, and *err says why.
bool ReplaceFileContent(const std::string& path, std::string_view data, std::string* err);

// Creates `path` with access for its owner only, or truncates it, and writes `data`. On failure
// returns false with *err SystemError("open" or "write", path, ...); a half-written file stays.
bool WritePrivateFile(const std::string& path, std::string_view data, std::string* err);

}  // namespace sys
