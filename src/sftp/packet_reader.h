// Splits the byte stream from the server into packets. Bytes are read from the channel in large
// pieces into one buffer, so that a run of small replies costs one read of the channel, and a
// packet is handed out as a view into that buffer, without a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sftp/channel.h"

namespace sftp {

// The longest packet body accepted (type byte included): room for the largest reply a server
// sends to a read of 32768 bytes or to a listing, with a wide margin. A longer declared length is
// taken as a broken stream rather than a reason to allocate.
constexpr uint32_t kMaxPacketLength = 256 * 1024 + 1024;

struct Packet {
  uint8_t type = 0;
  std::string_view body;  // the bytes after the type byte
};

class PacketReader {
 public:
  enum class Result {
    kOk,
    kEndOfStream,  // the server ended the stream, at a packet boundary or inside a packet
    kReadError,    // the channel reported an error; *err holds its text
    kBadLength,    // a declared length of 0 or above kMaxPacketLength; *err describes it
  };

  // `channel` is not owned and must outlive the reader.
  explicit PacketReader(Channel* channel);

  // Reads the next packet, blocking as needed. On kOk, packet->body stays valid until the next
  // call. After any other result the stream is out of step and the reader must not be used again.
  Result Next(Packet* packet, std::string* err);

  // True when a whole packet is already buffered, so that Next() will not read the channel.
  bool HasPacket() const;

 private:
  // Reads the channel once into the free space after the buffered bytes.
  Result fill(std::string* err);

  Channel* channel_;
  std::unique_ptr<char[]> buf_;
  size_t begin_ = 0;  // first unconsumed byte
  size_t end_ = 0;    // one past the last buffered byte
};

}  // namespace sftp
