// The attributes of a remote file as the server reports them (SSH_FXP_ATTRS and each entry of a
// directory listing). A field is meaningful only when its flag is set in `flags`.
#pragma once

#include <cstdint>
#include <string>

#include "sftp/wire.h"

namespace sftp {

struct Attributes {
  uint32_t flags = 0;
  uint64_t size = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t permissions = 0;
  uint32_t atime = 0;
  uint32_t mtime = 0;

  // True when the permissions are present and their file-type bits say "directory".
  bool IsDirectory() const;
};

// One entry of a directory listing.
struct DirEntry {
  std::string name;
  std::string long_name;
  Attributes attrs;
};

// Reads an attribute set from the front of *body. Returns false when the body ends before the
// fields that the flags announce; *attrs is then unspecified.
bool ParseAttributes(BodyParser* body, Attributes* attrs);

}  // namespace sftp
