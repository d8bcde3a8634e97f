/*
 * Turns a packet type number into text for messages: the number is matched to one of three runs,
 * and its distance from the run's start picks the name.
 */
#include "sftp/protocol.h"

#include <iterator>

namespace sftp {
namespace {

// The names of the packet types that the numbering keeps in three runs without gaps.
constexpr const char* kRequestNames[] = {"INIT",     "VERSION", "OPEN",   "CLOSE",    "READ",
                                         "WRITE",    "LSTAT",   "FSTAT",  "SETSTAT",  "FSETSTAT",
                                         "OPENDIR",  "READDIR", "REMOVE", "MKDIR",    "RMDIR",
                                         "REALPATH", "STAT",    "RENAME", "READLINK", "SYMLINK"};
constexpr const char* kReplyNames[] = {"STATUS", "HANDLE", "DATA", "NAME", "ATTRS"};
constexpr const char* kExtendedNames[] = {"EXTENDED", "EXTENDED_REPLY"};
// A type added to the end of a run without its name stops the build here; only lengths are
// compared, so swapped names would pass.
static_assert(kFxpSymlink - kFxpInit + 1 == std::size(kRequestNames));
static_assert(kFxpAttrs - kFxpStatus + 1 == std::size(kReplyNames));
static_assert(kFxpExtendedReply - kFxpExtended + 1 == std::size(kExtendedNames));

}  // namespace

std::string PacketTypeName(uint8_t type) {
  const char* name = nullptr;
  // Both bounds hold before the subtraction: 20 gives index 19, "SYMLINK", while 21 matches no run
  // and leaves `name` null.
  if (type >= kFxpInit && type <= kFxpSymlink) {
    name = kRequestNames[type - kFxpInit];
  } else if (type >= kFxpStatus && type <= kFxpAttrs) {
    name = kReplyNames[type - kFxpStatus];
  } else if (type >= kFxpExtended && type <= kFxpExtendedReply) {
    name = kExtendedNames[type - kFxpExtended];
  }
  if (name == nullptr) return "packet type " + std::to_string(type);
  return std::string("SSH_FXP_") + name;
}

}  // namespace sftp
