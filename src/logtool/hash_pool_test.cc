/*
 * Writes files into a scratch directory, hashes them with HashFiles and compares digests, errors
 * and progress counts. Expected digests are either published values or computed in one piece from
 * the content kept in memory, so reading in chunks is checked against not doing so. The failure
 * tests put unreadable paths in the list and expect the exact messages in list order.
 */
#include "logtool/hash_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crypto/digest.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace logtool {
namespace {

namespace fs = std::filesystem;

class HashFilesTest : public testing::Test {
 protected:
  // Writes a file of `content` and adds it to the list to hash.
  void Add(const std::string& name, const std::string& content) {
    const fs::path path = scratch_.path() / name;
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before HashFiles opens the file. Binary mode keeps line-end bytes as they are.
    std::ofstream(path, std::ios::binary) << content;
    // paths_ and contents_ grow together here. A test that adds to paths_ alone must not look up
    // contents_ by the same index.
    paths_.push_back(path.string());
    contents_.push_back(content);
  }

  std::string Content(size_t size, char seed) {
    std::string text(size, '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts each later stretch, so a chunk that
    // is skipped, repeated or misplaced changes the digest.
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i * 7 + i / 251);
    return text;
  }

  testing_support::ScratchDir scratch_;
  std::vector<std::string> paths_;
  std::vector<std::string> contents_;
};

TEST_F(HashFilesTest, KnownDigests) {
  Add("empty", "");
  Add("abc", "abc");
  Add("alphabet", "abcdefghijklmnopqrstuvwxyz");
  std::vector<std::string> digests, errors;
  ASSERT_TRUE(HashFiles(paths_, HashOptions(), &digests, &errors));
  // The test values of RFC 1321.
  EXPECT_EQ(std::vector<std::string>({"d41d8cd98f00b204e9800998ecf8427e",
                                      "900150983cd24fb0d6963f7d28e17f72",
                                      "c3fcd3d76192e4007dfb496cca67e13b"}),
            digests);
}

TEST_F(HashFilesTest, EveryBufferSplitAndThreadCountGivesTheDigestsInListOrder) {
  const size_t kBuffer = 64;
  // Sizes on both sides of the buffer's: 63, 64 and 65 bytes, and 197, which is three full buffers
  // and 5 bytes more. The empty file needs no update at all.
  const std::vector<size_t> sizes = {0,    1, kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer + 5,
                                     10000};
  for (size_t i = 0; i < 40; ++i) {
    // Appended, not "literal" + string: GCC 12.2 at -O3 takes that for an overlapping copy (GCC bug
    // 105651).
    Add(std::string("f").append(std::to_string(i)),
        Content(sizes[i % sizes.size()], static_cast<char>(i)));
  }
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    HashOptions options;
    options.threads = threads;
    options.buffer_bytes = kBuffer;
    uint64_t last_files = 0, last_bytes = 0;
    // Runs on this thread, so plain variables will do. The last call comes after the threads are
    // joined and leaves the totals in them.
    options.on_tick = [&](const HashProgress& p) {
      last_files = p.files;
      last_bytes = p.bytes;
    };
    std::vector<std::string> digests, errors;
    ASSERT_TRUE(HashFiles(paths_, options, &digests, &errors)) << threads;
    ASSERT_EQ(paths_.size(), digests.size());
    uint64_t total = 0;
    for (size_t i = 0; i < paths_.size(); ++i) {
      EXPECT_EQ(crypto::LowerHex(crypto::Md5Of(contents_[i])), digests[i])
          << paths_[i] << " with " << threads << " threads";
      total += contents_[i].size();
    }
    EXPECT_EQ(paths_.size(), last_files) << threads;
    EXPECT_EQ(total, last_bytes) << threads;
  }
}

TEST_F(HashFilesTest, FilesThatCannotBeReadAreListedInOrder) {
  Add("a", "a");
  paths_.push_back((scratch_.path() / "gone1").string());
  Add("b", "b");
  paths_.push_back((scratch_.path() / "gone2").string());
  HashOptions options;
  // Two threads may meet the missing files in either order; the errors must still follow the list.
  options.threads = 2;
  std::vector<std::string> digests, errors;
  EXPECT_FALSE(HashFiles(paths_, options, &digests, &errors));
  const std::string missing = std::string(": ") + testing_support::kNoSuchFile;
  EXPECT_EQ(
      std::vector<std::string>({"open " + paths_[1] + missing, "open " + paths_[3] + missing}),
      errors);
}

TEST_F(HashFilesTest, DirectoryInPlaceOfAFileIsAReadError) {
  fs::create_directory(scratch_.path() / "dir");
  paths_.push_back((scratch_.path() / "dir").string());
  std::vector<std::string> digests, errors;
  EXPECT_FALSE(HashFiles(paths_, HashOptions(), &digests, &errors));
  // The message starts with "read" where a missing file's starts with "open".
  EXPECT_EQ(std::vector<std::string>({"read " + paths_[0] + ": is a directory"}), errors);
}

TEST_F(HashFilesTest, NoFilesIsNoWork) {
  // The old entry must go even though there is nothing to hash.
  std::vector<std::string> digests = {"stale"}, errors;
  EXPECT_TRUE(HashFiles(paths_, HashOptions(), &digests, &errors));
  EXPECT_TRUE(digests.empty());
}

}  // namespace
}  // namespace logtool
