#include "deploy/upload_file.h"

#include <functional>
#include <optional>

#include "crypto/digest.h"
#include "msg/progress.h"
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

// Sends the blocks of `next` through the open remote file `handle` and closes it: no failure when
// every write and the close succeeded and the bytes have the `expected` digest; else the "upload
// file" failure for `path`.
std::optional<Failure> sendBlocks(Deployment& d, const std::string& path, const std::string& handle,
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
    sftp::Error ignored;
    d.remote.Close(handle, &ignored);
    return Failure{"upload file", path, copy_err};
  }
  // A server may report a failed write only when the file is closed.
  sftp::Error err;
  if (!d.remote.Close(handle, &err)) return Failure{"upload file", path, err.text()};
  return std::nullopt;
}

// Opens `remote_path` as `how` says into *handle; else the "create remote file" failure of `path`.
std::optional<Failure> openRemote(Deployment& d, const std::string& path,
                                  const std::string& remote_path, RemoteOpen how,
                                  std::string* handle) {
  sftp::Error err;
  const bool opened = how == RemoteOpen::kCreate ? d.remote.Create(remote_path, handle, &err)
                                                 : d.remote.Overwrite(remote_path, handle, &err);
  if (opened) return std::nullopt;
  return Failure{"create remote file", path, err.text()};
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

std::optional<ExpectedDigest> ExpectedDigestOf(std::string_view md5f) {
  ExpectedDigest expected{md5f, {}};
  if (!crypto::ParseMd5Hex(md5f, &expected.digest)) return std::nullopt;
  return expected;
}

std::optional<Failure> OpenLocalFile(Deployment& d, const std::string& path,
                                     std::unique_ptr<LocalFile>* local) {
  if (releaselog::LeavesReleaseDirectory(path)) {
    return Failure{"open local file", path, "path leaves the release directory"};
  }
  std::string open_err;
  *local = d.localFiles->Open(LocalPathOf(d.localReleasePath, path), &open_err);
  if (!*local) {
    return Failure{"open local file", path, open_err};
  }
  return std::nullopt;
}

uint64_t ProgressSize(Deployment& d, const LocalFile& local) {
  uint64_t size = 0;
  if (!d.out.ShowsStatus() || !local.Size(&size)) return 0;
  return size;
}

void AddFailure(Deployment& d, const std::string& what, const std::string& path,
                const std::string& error) {
  d.errorList.push_back(FailureText(Failure{what, path, error}));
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
  std::optional<Failure> failure = openRemote(d, path, remote_path, how, &handle);
  if (!failure) {
    auto next = [&](std::string_view* block, std::string*) {
      *block = bytes.substr(0, kBlockBytes);
      bytes.remove_prefix(block->size());
      return true;
    };
    failure =
        sendBlocks(d, path, handle, next, d.out.ShowsStatus() ? bytes.size() : 0, std::nullopt);
  }
  if (failure) d.errorList.push_back(FailureText(*failure));
  return !failure;
}

StepEnd SendFileStep(Deployment& d, const std::string& path, std::string_view md5f) {
  std::unique_ptr<LocalFile> local;
  if (std::optional<Failure> failure = OpenLocalFile(d, path, &local)) {
    return StepEnd{std::move(failure), false};
  }
  std::string handle;
  if (std::optional<Failure> failure =
          openRemote(d, path, d.remoteDir + path, RemoteOpen::kCreate, &handle)) {
    return StepEnd{std::move(failure), false};
  }
  char buffer[kBlockBytes];
  auto next = [&](std::string_view* block, std::string* read_err) {
    const long n = local->Read(buffer, sizeof buffer, read_err);
    if (n < 0) return false;
    *block = std::string_view(buffer, static_cast<size_t>(n));
    return true;
  };
  std::optional<Failure> failure =
      sendBlocks(d, path, handle, next, ProgressSize(d, *local), ExpectedDigestOf(md5f));
  const bool sent = !failure;
  return StepEnd{std::move(failure), sent};
}

void uploadFile(Deployment& d, const std::string& path, std::string_view md5f) {
  CommitStep(d, /*directory=*/false, path, SendFileStep(d, path, md5f));
}

StepEnd MakeDirectoryStep(Deployment& d, const std::string& path) {
  if (releaselog::LeavesReleaseDirectory(path)) {
    return StepEnd{Failure{"make directory", path, "path leaves the release directory"}, false};
  }
  const std::string dirpath = d.remoteDir + path;
  sftp::Error err;
  // Anything but a directory at the path is a failure, so that the log is withheld and the next
  // run tries again.
  if (!d.remote.Mkdir(dirpath, &err) && !isDirectoryAfterRefusal(d, dirpath, err)) {
    return StepEnd{Failure{"make directory", path, err.text()}, true};
  }
  return StepEnd{std::nullopt, true};
}

void MakeDirectory(Deployment& d, const std::string& path) {
  CommitStep(d, /*directory=*/true, path, MakeDirectoryStep(d, path));
}

}  // namespace deploy
