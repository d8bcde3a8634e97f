// Directory trees as the release-log tool walks them: listing a directory with the kind of each
// entry as the upload would meet it (symbolic links followed), opening a file to read (the reads
// are InputFile's) and making a directory. Everything that differs between platforms sits behind
// these declarations: directories_posix.cc and directories_windows.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/files.h"

namespace sys {

// What a name in the tree is once symbolic links are followed. kBrokenLink is a link whose target
// does not exist, kLinkLoop a chain of links that never ends, kOther a FIFO, socket or device.
enum class NodeKind { kDirectory, kFile, kBrokenLink, kLinkLoop, kOther };

// The identity of a directory on its device, to notice a link that leads back into its own tree.
struct DirectoryId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DirectoryId&) const = default;
};

// One name of a directory with its kind; `other` says what a kOther is ("a FIFO", "a socket", "a
// device").
struct DirectoryEntry {
  std::string name;
  NodeKind kind = NodeKind::kOther;
  std::string other;
};

// Reads the kind of `path`, following symbolic links. Returns false with "<op> <path>: <reason>"
// in *err when the path cannot be looked at at all (missing, no access); a broken or looping link
// is a kind, not a failure.
bool PathKind(const std::string& path, NodeKind* kind, std::string* err);

// Lists the names of directory `path` ("." and ".." left out, in no particular order) with their
// kinds, and its identity in *id. Returns false with a sentence in *err when it cannot be read.
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, DirectoryId* id,
                   std::string* err);

// Opens `path` in *file for reading. Returns false with a sentence in *err on failure: for a
// directory "read <path>: is a directory", the words of a failed read of one, and for anything
// else that is no regular file "open <path>: not a regular file".
bool OpenInputFile(const std::string& path, InputFile* file, std::string* err);

// Makes directory `path` unless it exists. Returns false with a sentence in *err on failure.
bool MakeDirectory(const std::string& path, std::string* err);

}  // namespace sys
