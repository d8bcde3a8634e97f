#include "sftp/packet_reader.h"

#include <cstring>

#include "sftp/wire.h"

namespace sftp {
namespace {

// Room for the longest packet and its length field; a read may fill all of it at once.
constexpr size_t kBufferBytes = size_t{kMaxPacketLength} + 4;

}  // namespace

PacketReader::PacketReader(Channel* channel) : channel_(channel), buf_(new char[kBufferBytes]) {}

bool PacketReader::HasPacket() const {
  size_t have = end_ - begin_;
  if (have < 4) return false;
  uint32_t length = LoadU32(buf_.get() + begin_);
  return length > 0 && length <= kMaxPacketLength && have - 4 >= length;
}

PacketReader::Result PacketReader::fill(std::string* err) {
  // Invariant: the unconsumed bytes are less than one whole packet, so moving them to the front
  // always leaves room for the rest of it.
  if (begin_ > 0 && (begin_ == end_ || kBufferBytes - end_ < 64 * 1024)) {
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  size_t room = kBufferBytes - end_;
  long n = channel_->Read(buf_.get() + end_, room, err);
  if (n < 0) return Result::kReadError;
  if (static_cast<size_t>(n) > room) {
    *err = "the channel returned more bytes than asked for";
    return Result::kReadError;
  }
  if (n == 0) return Result::kEndOfStream;
  end_ += static_cast<size_t>(n);
  return Result::kOk;
}

PacketReader::Result PacketReader::Next(Packet* packet, std::string* err) {
  while (end_ - begin_ < 4) {
    Result r = fill(err);
    if (r != Result::kOk) return r;
  }
  uint32_t length = LoadU32(buf_.get() + begin_);
  if (length == 0 || length > kMaxPacketLength) {
    *err = "declared packet length " + std::to_string(length) + " is outside 1 to " +
           std::to_string(kMaxPacketLength);
    return Result::kBadLength;
  }
  while (end_ - begin_ - 4 < length) {
    // The rest of the packet must fit behind its start; move it to the front when it would not.
    if (kBufferBytes - begin_ < size_t{length} + 4) {
      std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    Result r = fill(err);
    if (r != Result::kOk) return r;
  }
  const char* p = buf_.get() + begin_ + 4;
  packet->type = static_cast<uint8_t>(p[0]);
  packet->body = std::string_view(p + 1, length - 1);
  begin_ += 4 + size_t{length};
  return Result::kOk;
}

}  // namespace sftp
