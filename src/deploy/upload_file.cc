#include "deploy/upload_file.h"

#include <functional>
#include <optional>

#include "crypto/digest.h"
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

// Gives the next block of a send, at most kBlockBytes, in *block; an empty block at the end.
// False with *err when a read fails.
using NextBlock = std::function<bool(std::string_view* block, std::string* err)>;

// What a send compares the bytes it sent with: the digest of a log entry, when the entry gives
// one that can be read.
struct ExpectedDigest {
  std::string_view logged;  // as the log writes it
  crypto::Md5Digest digest;
};

std::optional<ExpectedDigest> expectedDigest(std::string_view md5f) {
  ExpectedDigest expected{md5f, {}};
  if (!crypto::ParseMd5Hex(md5f, &expected.digest)) return std::nullopt;
  return expected;
}

// The size the progress line counts against, asked only when a terminal shows the line; 0
// (no line) when the console shows none or the size cannot be found.
uint64_t progressSize(Deployment& d, sys::InputFile& local) {
  uint64_t size = 0;
  if (!d.out.ShowsStatus() || !local.Size(&size)) return 0;
  return size;
}

// Streams the blocks of `next` into the open remote file, one write at a time, and hashes each
// block while the server answers its write, when `md5` is given. A failed read or write sets *err
// to its text.
bool copyBlocks(Deployment& d, const NextBlock& next, const std::string& handle, crypto::Md5* md5,
                msg::UploadProgress& progress, std::string* err) {
  uint64_t offset = 0;
  for (;;) {
    std::string_view block;
    if (!next(&block, err)) return false;
    if (block.empty()) return true;
    sftp::Error write_err;
    auto hash = [&] { md5->Update(block.data(), block.size()); };
    if (!d.remote.Write(handle, offset, block, md5 ? hash : std::function<void()>(), &write_err)) {
      *err = write_err.text();
      return false;
    }
    offset += block.size();
    progress.Sent(offset);
  }
}

// Sends the blocks of `next` through the open remote file `handle` and closes it: true when every
// write and the close succeeded and the bytes have the `expected` digest; else appends the
// "upload file" failure for `path`.
bool sendBlocks(Deployment& d, const std::string& path, const std::string& handle,
                const NextBlock& next, uint64_t size,
                const std::optional<ExpectedDigest>& expected) {
  msg::UploadProgress progress(d.out, d.clock, path, size);
  std::optional<crypto::Md5> md5;
  if (expected) md5.emplace();
  std::string copy_err;
  bool copied = copyBlocks(d, next, handle, md5 ? &*md5 : nullptr, progress, &copy_err);
  progress.Finish();
  if (copied && expected) {
    const crypto::Md5Digest sent = md5->Finish();
    if (sent != expected->digest) {
      copy_err = DigestDiffers(crypto::LowerHex(sent), expected->logged);
      copied = false;
    }
  }
  if (!copied) {
    AddFailure(d, "upload file", path, copy_err);
    sftp::Error ignored;
    d.remote.Close(handle, &ignored);
    return false;
  }
  // A server may report a failed write only when the file is closed.
  sftp::Error err;
  if (!d.remote.Close(handle, &err)) {
    AddFailure(d, "upload file", path, err.text());
    return false;
  }
  return true;
}

// uploadFile without its line: true once the remote file is closed.
bool sendFile(Deployment& d, const std::string& path, const std::string& remote_path,
              std::string_view md5f) {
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
  char buffer[kBlockBytes];
  auto next = [&](std::string_view* block, std::string* read_err) {
    const long n = local.Read(buffer, sizeof buffer, read_err);
    if (n < 0) return false;
    *block = std::string_view(buffer, static_cast<size_t>(n));
    return true;
  };
  return sendBlocks(d, path, handle, next, progressSize(d, local), expectedDigest(md5f));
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

std::string DigestDiffers(const std::string& sent, std::string_view logged) {
  return "the file sent has the MD5 " + sent + ", its entry in the release log says " +
         std::string(logged) +
         ": the file changed after the log was made; make the log again with quorvanelle-log, "
         "then deploy";
}

bool SendBytes(Deployment& d, const std::string& path, const std::string& remote_path,
               std::string_view bytes, RemoteOpen how) {
  std::string handle;
  sftp::Error err;
  const bool opened = how == RemoteOpen::kCreate ? d.remote.Create(remote_path, &handle, &err)
                                                 : d.remote.Overwrite(remote_path, &handle, &err);
  if (!opened) {
    AddFailure(d, "create remote file", path, err.text());
    return false;
  }
  auto next = [&](std::string_view* block, std::string*) {
    *block = bytes.substr(0, kBlockBytes);
    bytes.remove_prefix(block->size());
    return true;
  };
  return sendBlocks(d, path, handle, next, d.out.ShowsStatus() ? bytes.size() : 0, std::nullopt);
}

void uploadFile(Deployment& d, const std::string& path, std::string_view md5f) {
  if (sendFile(d, path, d.remoteDir + path, md5f)) msg::PrintUloadFile(d.out, path);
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
