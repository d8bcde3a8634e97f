// The local file routines on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/ascii.h"
#include "sys/files.h"

namespace sys {
namespace {

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Adds the sizes of the entries of the open directory `dir_fd` (closed here) to *total. Entries
// are looked up relative to their directory, so that a deep tree costs no path walks from the
// root; one that cannot be read is left out and the walk goes on.
void addDirectory(int dir_fd, int64_t* total) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      *total += st.st_size;
      continue;
    }
    int child = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) addDirectory(child, total);
  }
  ::closedir(dir);
}

}  // namespace

std::string SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  lib::LowerFirstLetter(&reason);
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(reason);
  return text;
}

PathStatus StatPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return PathStatus::kExists;
  return errno == ENOENT ? PathStatus::kMissing : PathStatus::kUnknown;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool InputFile::Open(const std::string& path, std::string* err) {
  close();
  path_ = path;
  not_regular_ = false;
  // Opening a FIFO for reading would wait for a writer: open without waiting, look at what it is,
  // and only then read in the ordinary blocking way.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *err = SystemError("open", path, errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *err = SystemError("open", path, errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "not a regular file";
    not_regular_ = true;
    ::close(fd);
    return false;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *err = SystemError("open", path, errno);
    ::close(fd);
    return false;
  }
#if defined(POSIX_FADV_SEQUENTIAL)
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  handle_ = fd;
  return true;
}

long InputFile::Read(char* buf, size_t size, std::string* err) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *err = SystemError("read", path_, errno);
    return static_cast<long>(n);
  }
}

bool InputFile::Size(uint64_t* size) const {
  struct stat st;
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool WritePrivateFile(const std::string& path, std::string_view data, std::string* err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = SystemError("open", path, errno);
    return false;
  }
  bool written = writeAll(fd, data);
  int write_errno = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) {
    *err = SystemError("write", path, write_errno);
    return false;
  }
  return true;
}

bool ReplaceFileContent(const std::string& path, std::string_view data, std::string* err) {
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *err = SystemError("create", temp, errno);
    return false;
  }
  // The content reaches the disk before the name does, so that a crash leaves the old log or the
  // new one.
  bool ok = writeAll(fd, data);
  if (!ok) *err = SystemError("write", temp, errno);
  if (ok && ::fsync(fd) != 0) {
    *err = SystemError("sync", temp, errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    *err = SystemError("close", temp, errno);
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    *err = SystemError("rename " + temp + " to", path, errno);
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

int64_t TreeBytes(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return st.st_size;
  int64_t total = 0;
  int dir_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) addDirectory(dir_fd, &total);
  return total;
}

}  // namespace sys
