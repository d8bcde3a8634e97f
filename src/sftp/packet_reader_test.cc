// Splitting the byte stream into packets whatever the pieces the channel hands out.
#include "sftp/packet_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/fake_sftp_server.h"

namespace sftp {
namespace {

// A channel that hands out a fixed byte string in pieces of a given size.
class StreamChannel : public Channel {
 public:
  // `piece` caps what one Read returns, which decides where the stream is cut regardless of packet
  // boundaries.
  StreamChannel(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  bool Write(std::string_view, std::string*) override { return true; }
  // Returns the smallest of the room offered, the piece size and what is left. Once the bytes are
  // used up that is 0, which the reader takes as the end of the stream; that call is counted in
  // reads_ too.
  long Read(char* buf, size_t size, std::string*) override {
    ++reads_;
    size_t n = std::min({size, piece_, bytes_.size() - pos_});
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  void SendEof() override {}
  void WaitClosed(int) override {}
  int reads_ = 0;

 private:
  std::string bytes_;
  size_t piece_;
  size_t pos_ = 0;
};

TEST(PacketReaderTest, SplitsPacketsWhateverThePieces) {
  // The declared length includes the type byte, so this body gives a length of exactly
  // kMaxPacketLength, the largest accepted.
  const std::string big(kMaxPacketLength - 1, 'z');
  const std::string stream = RawPacket(1, "a") + RawPacket(2, "") + RawPacket(3, big) +
                             RawPacket(4, std::string(70000, 'y')) + RawPacket(5, "end");
  // Pieces of 1 and 3 bytes split even the 4-byte length field; with SIZE_MAX only the room in the
  // reader's buffer limits a read.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, size_t{100000}, SIZE_MAX}) {
    StreamChannel channel(stream, piece);
    PacketReader reader(&channel);
    std::string err;
    Packet p;
    std::vector<std::pair<int, size_t>> got;
    while (reader.Next(&p, &err) == PacketReader::Result::kOk)
      got.emplace_back(p.type, p.body.size());
    EXPECT_EQ(
        (std::vector<std::pair<int, size_t>>{{1, 1}, {2, 0}, {3, big.size()}, {4, 70000}, {5, 3}}),
        got)
        << piece;
  }
}

TEST(PacketReaderTest, ManySmallPacketsCostOneRead) {
  std::string stream;
  for (int i = 0; i < 100; ++i) stream += RawStatus(i, 0, "");
  StreamChannel channel(stream, SIZE_MAX);
  PacketReader reader(&channel);
  std::string err;
  Packet p;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(PacketReader::Result::kOk, reader.Next(&p, &err)) << i;
    // After packet i another one is buffered except after the last, i = 99.
    EXPECT_EQ(i + 1 < 100, reader.HasPacket()) << i;
  }
  // Checked before the final Next(), which has to read the channel again to find the end.
  EXPECT_EQ(1, channel.reads_);
  EXPECT_EQ(PacketReader::Result::kEndOfStream, reader.Next(&p, &err));
}

TEST(PacketReaderTest, EndInsideAPacketIsTheEndOfTheStream) {
  // The whole packet has 4 + 1 + 6 = 11 bytes; the 7 kept hold the length field, which declares 7,
  // and only 3 of those bytes.
  StreamChannel channel(RawPacket(1, "abcdef").substr(0, 7), 2);
  PacketReader reader(&channel);
  std::string err;
  Packet p;
  EXPECT_EQ(PacketReader::Result::kEndOfStream, reader.Next(&p, &err));
}

}  // namespace
}  // namespace sftp
