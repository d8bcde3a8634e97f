/*
 * Checks that BufferedInput yields the same lines and bytes however the source splits them. Small
 * sources take the place of standard input, one handing out fixed-size pieces and one failing on
 * each read. The cases cover a last line without a line feed, a line larger than the buffer, mixed
 * ReadLine and ReadByte calls, and read errors.
 */
#include "lib/input.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/string_source.h"

namespace lib {
namespace {

// Delivers its data in reads of a fixed size, as a pipe or a terminal would.
class ChunkedSource : public InputSource {
 public:
  ChunkedSource(std::string data, size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  long Read(char* buf, size_t size) override {
    // Once all data is handed out, n is 0, which the reader takes as the end of input.
    size_t n = std::min({size, chunk_, data_.size() - pos_});
    data_.copy(buf, n, pos_);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

TEST(BufferedInputTest, EachLineArrivesWhateverTheReadSizes) {
  // With 3, the first read is "y\ns", so the "s" must wait in the buffer for the second line.
  for (size_t chunk : {1, 3, 4096}) {
    ChunkedSource source("y\nsecond line\nlast", chunk);
    BufferedInput input(&source);
    std::string line;
    ASSERT_TRUE(input.ReadLine(&line)) << chunk;
    EXPECT_EQ("y\n", line) << chunk;
    ASSERT_TRUE(input.ReadLine(&line)) << chunk;
    EXPECT_EQ("second line\n", line) << chunk;
    ASSERT_TRUE(input.ReadLine(&line)) << chunk;
    EXPECT_EQ("last", line) << chunk;
    EXPECT_FALSE(input.ReadLine(&line)) << chunk;
    EXPECT_EQ("", line) << chunk;
  }
}

TEST(BufferedInputTest, LineLongerThanTheBufferIsReadWhole) {
  // At 10000 bytes the line exceeds the 4096-byte buffer, so ReadLine must join several fills.
  std::string long_line(10000, 'x');
  StringSource source(long_line + "\nnext\n");
  BufferedInput input(&source);
  std::string line;
  ASSERT_TRUE(input.ReadLine(&line));
  EXPECT_EQ(long_line + "\n", line);
  ASSERT_TRUE(input.ReadLine(&line));
  EXPECT_EQ("next\n", line);
}

TEST(BufferedInputTest, ReadByteSharesTheBufferWithReadLine) {
  StringSource source("ab\ncd");
  BufferedInput input(&source);
  char c;
  ASSERT_TRUE(input.ReadByte(&c));
  EXPECT_EQ('a', c);
  std::string line;
  ASSERT_TRUE(input.ReadLine(&line));
  EXPECT_EQ("b\n", line);
  ASSERT_TRUE(input.ReadByte(&c));
  EXPECT_EQ('c', c);
}

class FailingSource : public InputSource {
 public:
  long Read(char*, size_t) override { return -1; }
};

TEST(BufferedInputTest, ReadErrorEndsTheInput) {
  FailingSource source;
  BufferedInput input(&source);
  std::string line;
  EXPECT_FALSE(input.ReadLine(&line));
  char c;
  EXPECT_FALSE(input.ReadByte(&c));
}

}  // namespace
}  // namespace lib
