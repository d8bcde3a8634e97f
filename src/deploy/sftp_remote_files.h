// The remote operations of a deployment, carried out by an open SFTP session: each waiting for its
// answer, or queued (the client's queued form).
#pragma once

#include <utility>

#include "deploy/open_files.h"
#include "deploy/remote_files.h"
#include "sftp/client.h"
#include "sftp/protocol.h"
#include "sftp/remove_tree.h"

namespace deploy {

// Adapts one sftp::Client to the interface the jobs and the staging code ask for remote work
// through. A blocking call passes straight to the client and returns its result. A queued call
// hands over the caller's tag, and NextCompletion later brings the answer back under that tag,
// with the attributes reduced to what the callers compare: kind, permission bits and owner. Both
// forms go through the same client. OpenFilesOf stands apart and settles how many files a run may
// hold open.
inline FileOwner OwnerOf(const sftp::Attributes& attrs) {
  // Without this flag the server sent no ids, and a uid of 0 left in the fields would pass for
  // root. Send moves a file into place only when its owner is known and equals the staging
  // directory's.
  if (!(attrs.flags & sftp::kAttrUidGid)) return FileOwner();
  return FileOwner{true, attrs.uid, attrs.gid};
}

// Keeps nothing but the borrowed pointer. SftpSessions makes one per client and declares its
// clients before these, so they are destroyed first and the pointer never dangles there.
class SftpRemoteFiles : public RemoteFiles {
 public:
  // `client` must stay open for as long as this is used; it is not owned.
  explicit SftpRemoteFiles(sftp::Client* client) : client_(client) {}

  bool OpenRead(const std::string& path, std::string* handle, sftp::Error* err) override {
    return client_->OpenRead(path, handle, err);
  }
  bool ReadAll(const std::string& handle, uint64_t max_bytes, std::string* content,
               sftp::Error* err) override {
    return client_->ReadAll(handle, content, err, max_bytes);
  }
  bool ReadAllMatches(const std::string& handle, std::string_view expected, bool* same,
                      sftp::Error* err) override {
    return client_->ReadAllMatches(handle, expected, same, err);
  }
  bool Create(const std::string& path, std::string* handle, sftp::Error* err) override {
    return client_->Create(path, handle, err);
  }
  bool Overwrite(const std::string& path, std::string* handle, sftp::Error* err) override {
    return client_->Overwrite(path, handle, err);
  }
  bool Write(const std::string& handle, uint64_t offset, std::string_view data,
             const std::function<void()>& while_waiting, sftp::Error* err) override {
    return client_->Write(handle, offset, data, err, while_waiting);
  }
  bool Close(const std::string& handle, sftp::Error* err) override {
    return client_->CloseHandle(handle, err);
  }
  bool Mkdir(const std::string& path, sftp::Error* err) override {
    return client_->Mkdir(path, err);
  }
  // Not a single request but a walk built on the client, offered only in the blocking form.
  // FinishRemoveStaging falls back on it when a plain Rmdir is refused.
  bool RemoveTree(const std::string& path, sftp::Error* err) override {
    return sftp::RemoveTree(client_, path, err);
  }
  bool Stat(const std::string& path, bool* is_directory, sftp::Error* err) override {
    sftp::Attributes attrs;
    // On failure *is_directory keeps whatever the caller had in it, so the result must be tested
    // first.
    if (!client_->Stat(path, &attrs, err)) return false;
    *is_directory = attrs.IsDirectory();
    return true;
  }
  bool Lstat(const std::string& path, bool* is_directory, sftp::Error* err) override {
    sftp::Attributes attrs;
    // Unlike Stat, this does not follow a symbolic link: a link to a directory is not reported as
    // a directory.
    if (!client_->Lstat(path, &attrs, err)) return false;
    *is_directory = attrs.IsDirectory();
    return true;
  }
  bool Remove(const std::string& path, sftp::Error* err) override {
    return client_->Remove(path, err);
  }
  bool Rmdir(const std::string& path, sftp::Error* err) override {
    return client_->Rmdir(path, err);
  }
  bool HasPosixRename() const override {
    return client_->HasExtension(sftp::kPosixRenameExtension);
  }
  // Replaces an existing target in one step, which the plain SFTP rename need not do. It is an
  // extension, so HasPosixRename tells whether the server announced it.
  bool PosixRename(const std::string& old_path, const std::string& new_path,
                   sftp::Error* err) override {
    return client_->PosixRename(old_path, new_path, err);
  }
  bool Rename(const std::string& old_path, const std::string& new_path, sftp::Error* err) override {
    return client_->Rename(old_path, new_path, err);
  }

  void QueueOpen(const std::string& path, RemoteOpen how, uint64_t tag) override {
    // Whatever is not kCreate is opened as an overwrite, so a further RemoteOpen value would need
    // a branch here.
    if (how == RemoteOpen::kCreate) {
      client_->QueueCreate(path, tag);
    } else {
      client_->QueueOverwrite(path, tag);
    }
  }
  void QueueWrite(const std::string& handle, uint64_t offset, std::string_view data,
                  uint64_t tag) override {
    client_->QueueWrite(handle, offset, data, tag);
  }
  void QueueClose(const std::string& handle, uint64_t tag) override {
    client_->QueueClose(handle, tag);
  }
  void QueueMkdir(const std::string& path, uint64_t tag) override {
    client_->QueueMkdir(path, tag);
  }
  void QueueStat(const std::string& path, uint64_t tag) override { client_->QueueStat(path, tag); }
  void QueueLstat(const std::string& path, uint64_t tag) override {
    client_->QueueLstat(path, tag);
  }
  void QueueRemove(const std::string& path, uint64_t tag) override {
    client_->QueueRemove(path, tag);
  }
  void QueueRmdir(const std::string& path, uint64_t tag) override {
    client_->QueueRmdir(path, tag);
  }
  void QueueCreateWithPermissions(const std::string& path, uint32_t permissions,
                                  uint64_t tag) override {
    client_->QueueCreateWithPermissions(path, permissions, tag);
  }
  void QueueOpenRead(const std::string& path, uint64_t tag) override {
    client_->QueueOpenRead(path, tag);
  }
  void QueueRename(const std::string& old_path, const std::string& new_path,
                   uint64_t tag) override {
    client_->QueueRename(old_path, new_path, tag);
  }
  void QueuePosixRename(const std::string& old_path, const std::string& new_path,
                        uint64_t tag) override {
    client_->QueuePosixRename(old_path, new_path, tag);
  }
  void Flush() override {
    sftp::Error ignored;  // a broken session answers every request outstanding
    client_->Flush(&ignored);
  }
  bool NextCompletion(QueuedAnswer* done) override {
    sftp::Client::Completion completion;
    // False leaves *done untouched and ends loops such as the one in PrepareStaging.
    if (!client_->NextCompletion(&completion)) return false;
    done->tag = completion.tag;
    done->error = std::move(completion.error);
    done->handle = std::move(completion.handle);
    done->is_directory = completion.attrs.IsDirectory();
    const sftp::Attributes& attrs = completion.attrs;
    // The type is read only when the server sent permissions. Mode 0100644 masks to 0100000, a
    // regular file; a symbolic link's 0120777 masks to 0120000 and is not.
    done->is_regular_file = (attrs.flags & sftp::kAttrPermissions) &&
                            (attrs.permissions & sftp::kModeTypeMask) == sftp::kModeRegular;
    // Drops the file type and keeps the set-id and sticky bits: 0100644 becomes 0644, which Send
    // gives to the staged copy.
    done->permissions = attrs.permissions & 07777;
    done->owner = OwnerOf(attrs);
    return true;
  }
  size_t outstanding() const override { return client_->outstanding(); }
  size_t SendRoom() const override { return client_->SendRoom(); }
  bool AnswerReady() override { return client_->AnswerReady(); }

 private:
  sftp::Client* client_;
};

// How many files a run with `requestsInFlight` keeps open on `client`'s server: what the server
// announces it holds (limits@openssh.com), asked once. One request at a time asks nothing.
inline OpenFiles OpenFilesOf(sftp::Client* client, int requestsInFlight) {
  sftp::Client::Limits limits;
  sftp::Error err;
  // The order matters: with one request in flight, or without the extension, the test stops before
  // GetLimits sends anything.
  if (requestsInFlight > 1 && client->HasExtension(sftp::kLimitsExtension) &&
      client->GetLimits(&limits, &err)) {
    return OpenFiles::ForAnnounced(limits.max_open_handles);
  }
  // A failed query is no error for the run: it counts the same as a server that announces 0.
  return OpenFiles::ForAnnounced(0);
}

}  // namespace deploy
