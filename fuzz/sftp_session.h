// The session that the SFTP reply fuzzer runs against the server's bytes, shared with the tool
// that records its seed streams from the in-memory server: the operations of a deployment, each
// reported to a check as it ends.
#pragma once

#include <string>
#include <vector>

#include "sftp/client.h"
#include "sftp/remove_tree.h"

namespace qvfuzz {

// Bytes written by the session's second write request: the most one request may carry.
inline const std::string& LargeWriteData() {
  static const std::string data(32768, 'w');
  return data;
}

// Runs Init, OpenRead + ReadAll + CloseHandle, Create + two Writes + CloseHandle, Stat, Mkdir,
// RemoveTree, ListDir and Close on `client`. `after(name, ok, err)` is called after each
// operation, and `read_done(content)` after ReadAll. An operation that needs a handle is skipped
// when the handle could not be had, as the program would.
template <class After, class ReadDone>
void RunSession(sftp::Client* client, After after, ReadDone read_done) {
  sftp::Error err;
  std::string handle, content;
  after("Init", client->Init(&err), err);

  bool ok = client->OpenRead("site/index.html", &handle, &err);
  after("OpenRead", ok, err);
  if (ok) {
    ok = client->ReadAll(handle, &content, &err);
    after("ReadAll", ok, err);
    read_done(content);
    after("CloseHandle", client->CloseHandle(handle, &err), err);
  }

  ok = client->Create("site/new.txt", &handle, &err);
  after("Create", ok, err);
  if (ok) {
    after("Write", client->Write(handle, 0, "hello", &err), err);
    after("Write", client->Write(handle, 5, LargeWriteData(), &err), err);
    after("CloseHandle", client->CloseHandle(handle, &err), err);
  }

  sftp::Attributes attrs;
  after("Stat", client->Stat("site", &attrs, &err), err);
  after("Mkdir", client->Mkdir("site/new", &err), err);
  after("RemoveTree", sftp::RemoveTree(client, "old", &err), err);
  std::vector<sftp::DirEntry> entries;
  after("ListDir", client->ListDir("site", &entries, &err), err);
  client->Close();
}

}  // namespace qvfuzz
