#include "sys/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "msg/screens.h"
#include "sys/stop.h"

namespace sys {
namespace {

constexpr int64_t kMebibyte = 1024 * 1024;

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Adds the sizes of the entries of the open directory `dir_fd` (closed here) to *total, in
// ascending byte order of their names; false when the walk has to end. Entries are looked up
// relative to their directory, so that a deep tree costs no path walks from the root.
bool addDirectory(int dir_fd, int64_t* total) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  bool complete = true;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      complete = false;
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      *total += st.st_size;
      continue;
    }
    int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0 || !addDirectory(child, total)) {
      complete = false;
      break;
    }
  }
  ::closedir(dir);
  return complete;
}

}  // namespace

std::string SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      (reason.size() < 2 || !(reason[1] >= 'A' && reason[1] <= 'Z'))) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(reason);
  return text;
}

bool ReadFile(const std::string& path, std::string* content) {
  content->clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  if (S_ISREG(st.st_mode) && st.st_size > 0) content->reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteJsonFile(const nlohmann::ordered_json& data, const std::string& path, std::string* what,
                   std::string* err) {
  std::string text;
  try {
    text = data.dump(1, '\t');
  } catch (const nlohmann::json::exception& e) {
    *what = "MarshalIndent(sys)";
    *err = "the value cannot be written as JSON: " + std::string(e.what());
    return false;
  }
  *what = "WriteFile(sys)";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = SystemError("open", path, errno);
    return false;
  }
  bool written = writeAll(fd, text);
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

void WriteJsonFileIndent(const nlohmann::ordered_json& data, const std::string& path) {
  std::string what, err;
  if (!WriteJsonFile(data, path, &what, &err)) ExitOnEvent(msg::ErrorJsonSys(what, path), err);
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

std::string DirSizeMB(const std::string& path) {
  int64_t total = TreeBytes(path);
  if (total < kMebibyte) return "";
  return " (" + std::to_string(total / kMebibyte) + " MB)";
}

}  // namespace sys
