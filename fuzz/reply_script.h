// The replies the queued-form fuzzer has the server send, read from the fuzz input: statuses of
// every code, handles new, repeated or cut short, attribute sets that end too soon, packets of any
// type, packets too short for a request id or of an impossible length, and version replies; each
// for an id outstanding, the oldest, one issued before, or any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "queue_server.h"
#include "sftp/protocol.h"
#include "sftp/wire.h"

namespace qvfuzz {

// The request ids a reply may name.
struct Ids {
  std::vector<uint32_t> outstanding;  // in the order of queueing
  uint32_t last = 0;                  // the last id issued
};

// Reads one reply from `in` and appends it to what `server` sends. `handles` are the handles
// accepted so far, for a reply to give again.
inline void ScriptReply(Input* in, const Ids& ids, const std::vector<std::string>& handles,
                        QueueServer* server) {
  constexpr uint32_t kCodes[] = {sftp::kFxOk,
                                 sftp::kFxEof,
                                 sftp::kFxNoSuchFile,
                                 sftp::kFxPermissionDenied,
                                 sftp::kFxFailure,
                                 sftp::kFxBadMessage,
                                 sftp::kFxNoConnection,
                                 sftp::kFxOpUnsupported,
                                 sftp::kFxFileIsADirectory};
  const uint8_t kind = in->Byte();
  const uint8_t pick = in->Byte();
  uint32_t id = ids.last;
  switch (pick % 4) {
    case 0:
      if (!ids.outstanding.empty()) id = ids.outstanding[(pick >> 2) % ids.outstanding.size()];
      break;
    case 1:
      if (!ids.outstanding.empty()) id = ids.outstanding.front();
      break;
    case 2:
      id = (pick >> 2) % (ids.last + 1);
      break;
    default:
      id = in->U32();
      break;
  }
  const bool variant = (kind & 8) != 0;
  std::string body;
  sftp::PacketBuilder b(&body);
  b.PutU32(id);
  switch (kind % 8) {
    case 0: {
      const uint8_t c = in->Byte();
      b.PutU32(c < 9 * 16 ? kCodes[c % 9] : c);
      b.PutString(in->Bytes(in->Byte()));
      if (!variant) b.PutString("en");
      server->ScriptPacket(sftp::kFxpStatus, body, &id);
      break;
    }
    case 1: {
      const uint8_t h = in->Byte();
      std::string handle =
          h < 0x80 && !handles.empty() ? handles[h % handles.size()] : in->Bytes(in->Byte());
      if (variant) {
        b.PutU32(static_cast<uint32_t>(handle.size()) + in->Byte() + 1);  // longer than the body
        body += handle;
      } else {
        b.PutString(handle);
      }
      server->ScriptPacket(sftp::kFxpHandle, body, &id);
      break;
    }
    case 2:
      b.PutU32(variant ? in->U32() : in->Byte());
      body += in->Bytes(in->Byte());
      server->ScriptPacket(sftp::kFxpAttrs, body, &id);
      break;
    case 3: {
      const uint8_t type = in->Byte();
      body += in->Bytes(in->Byte());
      server->ScriptPacket(type, body, &id);
      break;
    }
    case 4:
      server->ScriptPacket(in->Byte(), in->Bytes(in->Byte() % 4));
      break;
    case 5: {
      std::string raw;
      sftp::PacketBuilder length(&raw);
      length.PutU32(variant ? in->U32() : 0);
      raw.push_back(static_cast<char>(in->Byte()));
      server->Script(raw + in->Bytes(in->Byte()));
      break;
    }
    case 6: {
      std::string version;
      sftp::PacketBuilder v(&version);
      v.PutU32(variant ? in->U32() : sftp::kProtocolVersion);
      version += in->Bytes(in->Byte());
      server->ScriptPacket(sftp::kFxpVersion, version);
      break;
    }
    default: {
      constexpr uint8_t kTypes[] = {sftp::kFxpData, sftp::kFxpName, sftp::kFxpExtendedReply,
                                    sftp::kFxpVersion};
      body += in->Bytes(in->Byte());
      server->ScriptPacket(kTypes[in->Byte() % 4], body, &id);
      break;
    }
  }
}

}  // namespace qvfuzz
