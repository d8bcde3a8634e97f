/*
 * Decodes an SFTP attribute set: a flags word, then only the fields whose flags are set, in a
 * fixed order, so each read relies on the earlier ones having consumed exactly their bytes.
 */
#include "sftp/attributes.h"

#include "sftp/protocol.h"

namespace sftp {

bool Attributes::IsDirectory() const {
  return (flags & kAttrPermissions) != 0 && (permissions & kModeTypeMask) == kModeDirectory;
}

bool ParseAttributes(BodyParser* body, Attributes* attrs) {
  *attrs = Attributes{};
  if (!body->GetU32(&attrs->flags)) return false;
  if ((attrs->flags & kAttrSize) && !body->GetU64(&attrs->size)) return false;
  if ((attrs->flags & kAttrUidGid) && !(body->GetU32(&attrs->uid) && body->GetU32(&attrs->gid))) {
    return false;
  }
  if ((attrs->flags & kAttrPermissions) && !body->GetU32(&attrs->permissions)) return false;
  if ((attrs->flags & kAttrAcModTime) &&
      !(body->GetU32(&attrs->atime) && body->GetU32(&attrs->mtime))) {
    return false;
  }
  // The extended pairs are dropped, but they still have to be consumed: in a directory listing the
  // next entry starts right after them.
  if (attrs->flags & kAttrExtended) {
    uint32_t count;
    if (!body->GetU32(&count)) return false;
    // Each pair takes at least eight bytes, so the loop ends as soon as the body runs out.
    for (uint32_t i = 0; i < count; ++i) {
      std::string_view type, data;
      if (!body->GetString(&type) || !body->GetString(&data)) return false;
    }
  }
  return true;
}

}  // namespace sftp
