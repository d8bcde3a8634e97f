#include "deploy/upload_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "msg/screens.h"
#include "sys/files.h"
#include "sys/paths.h"

namespace deploy {
namespace {

constexpr size_t kBlockBytes = 32768;

// Closes the descriptor when it goes out of scope.
class LocalFile {
 public:
  explicit LocalFile(int fd) : fd_(fd) {}
  ~LocalFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Streams the local file into the open remote file, one block and one write at a time.
bool copyFile(Deployment& d, int fd, const std::string& local_path, const std::string& handle,
              std::string* err) {
  char buffer[kBlockBytes];
  uint64_t offset = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = sys::SystemError("read", local_path, errno);
      return false;
    }
    if (n == 0) return true;
    if (!d.remote.Write(handle, offset, std::string_view(buffer, static_cast<size_t>(n)), err)) {
      return false;
    }
    offset += static_cast<uint64_t>(n);
  }
}

}  // namespace

bool LeavesReleaseDirectory(const std::string& path) {
#if defined(_WIN32)
  if (path.size() >= 2 && path[1] == ':') return true;
  if (!path.empty() && path[0] == '\\') return true;
  const char* separators = "/\\";
#else
  const char* separators = "/";
#endif
  if (!path.empty() && path[0] == '/') return true;
  size_t start = 0;
  for (;;) {
    size_t end = path.find_first_of(separators, start);
    std::string_view part = std::string_view(path).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string LocalPathOf(const std::string& localReleasePath, const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '/') c = sys::kPathSeparator;
  }
  return sys::JoinPath(localReleasePath, native);
}

void AddFailure(Deployment& d, const std::string& what, const std::string& path,
                const std::string& error) {
  d.errorList.push_back(what + ": " + path + "\n   " + error);
}

bool SendFile(Deployment& d, const std::string& path, const std::string& remote_path) {
  if (LeavesReleaseDirectory(path)) {
    AddFailure(d, "open local file", path, "path leaves the release directory");
    return false;
  }
  const std::string local_path = LocalPathOf(d.localReleasePath, path);
  LocalFile local(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (local.fd() < 0) {
    AddFailure(d, "open local file", path, sys::SystemError("open", local_path, errno));
    return false;
  }
  std::string handle, err;
  if (!d.remote.Create(remote_path, &handle, &err)) {
    AddFailure(d, "create remote file", path, err);
    return false;
  }
  if (!copyFile(d, local.fd(), local_path, handle, &err)) {
    AddFailure(d, "upload file", path, err);
    std::string ignored;
    d.remote.Close(handle, &ignored);
    return false;
  }
  // A server may report a failed write only when the file is closed.
  if (!d.remote.Close(handle, &err)) {
    AddFailure(d, "upload file", path, err);
    return false;
  }
  return true;
}

void uploadFile(Deployment& d, const std::string& path) {
  if (SendFile(d, path, d.remoteDir + path)) msg::PrintUloadFile(d.out, path);
}

}  // namespace deploy

namespace deploy {

void MakeDirectory(Deployment& d, const std::string& path) {
  if (LeavesReleaseDirectory(path)) {
    AddFailure(d, "make directory", path, "path leaves the release directory");
    return;
  }
  const std::string dirpath = d.remoteDir + path;
  std::string err;
  if (!d.remote.Mkdir(dirpath, &err)) {
    // A refusal is what a directory made by an earlier release gets; anything else there, or
    // nothing at all, is a failure, so that the log is withheld and the next run tries again.
    bool is_directory = false;
    std::string ignored;
    if (!d.remote.Stat(dirpath, &is_directory, &ignored) || !is_directory) {
      AddFailure(d, "make directory", path, err);
    }
  }
  msg::PrintMakeDir(d.out, dirpath);
}

}  // namespace deploy
