// Numbers of the SFTP protocol, version 3 (draft-ietf-secsh-filexfer-02): packet types, open
// flags, attribute flags, status codes and the file-type bits of a permissions attribute.
#pragma once

#include <cstdint>
#include <string>

namespace sftp {

constexpr uint32_t kProtocolVersion = 3;

// Packet types.
constexpr uint8_t kFxpInit = 1;
constexpr uint8_t kFxpVersion = 2;
constexpr uint8_t kFxpOpen = 3;
constexpr uint8_t kFxpClose = 4;
constexpr uint8_t kFxpRead = 5;
constexpr uint8_t kFxpWrite = 6;
constexpr uint8_t kFxpLstat = 7;
constexpr uint8_t kFxpFstat = 8;
constexpr uint8_t kFxpSetstat = 9;
constexpr uint8_t kFxpFsetstat = 10;
constexpr uint8_t kFxpOpendir = 11;
constexpr uint8_t kFxpReaddir = 12;
constexpr uint8_t kFxpRemove = 13;
constexpr uint8_t kFxpMkdir = 14;
constexpr uint8_t kFxpRmdir = 15;
constexpr uint8_t kFxpRealpath = 16;
constexpr uint8_t kFxpStat = 17;
constexpr uint8_t kFxpRename = 18;
constexpr uint8_t kFxpReadlink = 19;
constexpr uint8_t kFxpSymlink = 20;
constexpr uint8_t kFxpStatus = 101;
constexpr uint8_t kFxpHandle = 102;
constexpr uint8_t kFxpData = 103;
constexpr uint8_t kFxpName = 104;
constexpr uint8_t kFxpAttrs = 105;
constexpr uint8_t kFxpExtended = 200;
constexpr uint8_t kFxpExtendedReply = 201;

// Open flags (pflags) of SSH_FXP_OPEN.
constexpr uint32_t kFxfRead = 0x01;
constexpr uint32_t kFxfWrite = 0x02;
constexpr uint32_t kFxfAppend = 0x04;
constexpr uint32_t kFxfCreat = 0x08;
constexpr uint32_t kFxfTrunc = 0x10;
constexpr uint32_t kFxfExcl = 0x20;

// Attribute flags: which fields an attribute set carries.
constexpr uint32_t kAttrSize = 0x00000001;
constexpr uint32_t kAttrUidGid = 0x00000002;
constexpr uint32_t kAttrPermissions = 0x00000004;
constexpr uint32_t kAttrAcModTime = 0x00000008;
constexpr uint32_t kAttrExtended = 0x80000000;

// Status codes.
constexpr uint32_t kFxOk = 0;
constexpr uint32_t kFxEof = 1;
constexpr uint32_t kFxNoSuchFile = 2;
constexpr uint32_t kFxPermissionDenied = 3;
constexpr uint32_t kFxFailure = 4;
constexpr uint32_t kFxBadMessage = 5;
constexpr uint32_t kFxNoConnection = 6;
constexpr uint32_t kFxConnectionLost = 7;
constexpr uint32_t kFxOpUnsupported = 8;
// Sent by servers of later protocol versions when a file operation meets a directory.
constexpr uint32_t kFxFileIsADirectory = 24;

// File-type bits of the permissions attribute, as in POSIX st_mode.
constexpr uint32_t kModeTypeMask = 0170000;
constexpr uint32_t kModeDirectory = 0040000;
constexpr uint32_t kModeRegular = 0100000;

// The extended request that moves a file over an existing one in one step (OpenSSH's server and
// most others announce it in their version reply): the name, then the old and the new path.
inline constexpr char kPosixRenameExtension[] = "posix-rename@openssh.com";
// The extended request that asks the server for its limits (OpenSSH's PROTOCOL): no fields; the
// reply holds four uint64: the packet, read and write lengths and the open handles it allows, each
// 0 where the server sets none.
inline constexpr char kLimitsExtension[] = "limits@openssh.com";

// Data bytes in one read or write request, at most.
constexpr uint32_t kMaxDataPerRequest = 32768;

// The name of a packet type for messages, such as "SSH_FXP_OPEN"; "packet type N" for others.
std::string PacketTypeName(uint8_t type);

}  // namespace sftp
