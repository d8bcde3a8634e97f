#include "sftp/protocol.h"

namespace sftp {

std::string PacketTypeName(uint8_t type) {
  switch (type) {
    case kFxpInit:
      return "SSH_FXP_INIT";
    case kFxpVersion:
      return "SSH_FXP_VERSION";
    case kFxpOpen:
      return "SSH_FXP_OPEN";
    case kFxpClose:
      return "SSH_FXP_CLOSE";
    case kFxpRead:
      return "SSH_FXP_READ";
    case kFxpWrite:
      return "SSH_FXP_WRITE";
    case kFxpLstat:
      return "SSH_FXP_LSTAT";
    case kFxpFstat:
      return "SSH_FXP_FSTAT";
    case kFxpSetstat:
      return "SSH_FXP_SETSTAT";
    case kFxpFsetstat:
      return "SSH_FXP_FSETSTAT";
    case kFxpOpendir:
      return "SSH_FXP_OPENDIR";
    case kFxpReaddir:
      return "SSH_FXP_READDIR";
    case kFxpRemove:
      return "SSH_FXP_REMOVE";
    case kFxpMkdir:
      return "SSH_FXP_MKDIR";
    case kFxpRmdir:
      return "SSH_FXP_RMDIR";
    case kFxpRealpath:
      return "SSH_FXP_REALPATH";
    case kFxpStat:
      return "SSH_FXP_STAT";
    case kFxpRename:
      return "SSH_FXP_RENAME";
    case kFxpReadlink:
      return "SSH_FXP_READLINK";
    case kFxpSymlink:
      return "SSH_FXP_SYMLINK";
    case kFxpStatus:
      return "SSH_FXP_STATUS";
    case kFxpHandle:
      return "SSH_FXP_HANDLE";
    case kFxpData:
      return "SSH_FXP_DATA";
    case kFxpName:
      return "SSH_FXP_NAME";
    case kFxpAttrs:
      return "SSH_FXP_ATTRS";
    case kFxpExtended:
      return "SSH_FXP_EXTENDED";
    case kFxpExtendedReply:
      return "SSH_FXP_EXTENDED_REPLY";
  }
  return "packet type " + std::to_string(type);
}

}  // namespace sftp
