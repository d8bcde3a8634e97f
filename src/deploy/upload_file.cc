#include "deploy/upload_file.h"

#include "msg/printable.h"
#include "msg/progress.h"
#include "msg/screens.h"
#include "releaselog/path_rules.h"
#include "sftp/protocol.h"
#include "sys/files.h"
#include "sys/paths.h"

namespace deploy {
namespace {

constexpr size_t kBlockBytes = sftp::kMaxDataPerRequest;

// The size the progress line counts against, asked only when a terminal shows the line; 0
// (no line) when the console shows none or the size cannot be found.
uint64_t progressSize(Deployment& d, sys::InputFile& local) {
  uint64_t size = 0;
  if (!d.out.ShowsStatus() || !local.Size(&size)) return 0;
  return size;
}

// Streams the local file into the open remote file, one block and one write at a time. A failed
// read or write sets *err to its text.
bool copyFile(Deployment& d, sys::InputFile& local, const std::string& handle,
              msg::UploadProgress& progress, std::string* err) {
  char buffer[kBlockBytes];
  uint64_t offset = 0;
  for (;;) {
    long n = local.Read(buffer, sizeof buffer, err);
    if (n < 0) return false;
    if (n == 0) return true;
    sftp::Error write_err;
    if (!d.remote.Write(handle, offset, std::string_view(buffer, static_cast<size_t>(n)),
                        &write_err)) {
      *err = write_err.text();
      return false;
    }
    offset += static_cast<uint64_t>(n);
    progress.Sent(offset);
  }
}

// A server refuses MKDIR of a directory that an earlier release made, so only a refusal is worth a
// look at what stands at the path; a broken session could not answer anyway.
bool isDirectoryAfterRefusal(Deployment& d, const std::string& dirpath, const sftp::Error& err) {
  if (!err.IsRefused()) return false;
  bool is_directory = false;
  sftp::Error ignored;
  return d.remote.Stat(dirpath, &is_directory, &ignored) && is_directory;
}

}  // namespace

std::string LocalPathOf(const std::string& localReleasePath, const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '/') c = sys::kPathSeparator;
  }
  return sys::JoinPath(localReleasePath, native);
}

void AddFailure(Deployment& d, const std::string& what, const std::string& path,
                const std::string& error) {
  d.errorList.push_back(what + ": " + msg::PrintableName(path) + "\n   " +
                        msg::PrintableName(error));
}

bool SendFile(Deployment& d, const std::string& path, const std::string& remote_path) {
  if (releaselog::LeavesReleaseDirectory(path)) {
    AddFailure(d, "open local file", path, "path leaves the release directory");
    return false;
  }
  const std::string local_path = LocalPathOf(d.localReleasePath, path);
  sys::InputFile local;
  std::string open_err;
  if (!local.Open(local_path, &open_err)) {
    AddFailure(d, "open local file", path, open_err);
    return false;
  }
  std::string handle;
  sftp::Error err;
  if (!d.remote.Create(remote_path, &handle, &err)) {
    AddFailure(d, "create remote file", path, err.text());
    return false;
  }
  msg::UploadProgress progress(d.out, d.clock, path, progressSize(d, local));
  std::string copy_err;
  if (!copyFile(d, local, handle, progress, &copy_err)) {
    progress.Finish();
    AddFailure(d, "upload file", path, copy_err);
    sftp::Error ignored;
    d.remote.Close(handle, &ignored);
    return false;
  }
  // A server may report a failed write only when the file is closed.
  progress.Finish();
  if (!d.remote.Close(handle, &err)) {
    AddFailure(d, "upload file", path, err.text());
    return false;
  }
  return true;
}

void uploadFile(Deployment& d, const std::string& path) {
  if (SendFile(d, path, d.remoteDir + path)) msg::PrintUloadFile(d.out, path);
}

void MakeDirectory(Deployment& d, const std::string& path) {
  if (releaselog::LeavesReleaseDirectory(path)) {
    AddFailure(d, "make directory", path, "path leaves the release directory");
    return;
  }
  const std::string dirpath = d.remoteDir + path;
  sftp::Error err;
  // Anything but a directory at the path is a failure, so that the log is withheld and the next
  // run tries again.
  if (!d.remote.Mkdir(dirpath, &err) && !isDirectoryAfterRefusal(d, dirpath, err)) {
    AddFailure(d, "make directory", path, err.text());
  }
  msg::PrintMakeDir(d.out, dirpath);
}

}  // namespace deploy
