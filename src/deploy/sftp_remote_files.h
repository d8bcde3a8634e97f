// The remote operations of a deployment, carried out by an open SFTP session.
#pragma once

#include "deploy/remote_files.h"
#include "sftp/client.h"

namespace deploy {

class SftpRemoteFiles : public RemoteFiles {
 public:
  // `client` must stay open for as long as this is used; it is not owned.
  explicit SftpRemoteFiles(sftp::Client* client) : client_(client) {}

  bool OpenRead(const std::string& path, std::string* handle, std::string* err) override {
    return client_->OpenRead(path, handle, err);
  }
  bool ReadAll(const std::string& handle, std::string* content, std::string* err) override {
    return client_->ReadAll(handle, content, err);
  }
  bool Create(const std::string& path, std::string* handle, std::string* err) override {
    return client_->Create(path, handle, err);
  }
  bool Write(const std::string& handle, uint64_t offset, std::string_view data,
             std::string* err) override {
    return client_->Write(handle, offset, data, err);
  }
  bool Close(const std::string& handle, std::string* err) override {
    return client_->CloseHandle(handle, err);
  }
  bool Mkdir(const std::string& path, std::string* err) override {
    return client_->Mkdir(path, err);
  }
  bool RemoveTree(const std::string& path, std::string* err) override {
    return client_->RemoveTree(path, err);
  }

 private:
  sftp::Client* client_;
};

}  // namespace deploy
