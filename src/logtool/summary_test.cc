/*
 * Compares TreeSummary's text with exact strings for a table of entry lists and left-out lists,
 * where an entry whose second value is empty counts as a directory and one with a digest as a
 * file.
 */
#include "logtool/summary.h"

#include <gtest/gtest.h>

namespace logtool {
namespace {

constexpr const char* kDigest = "0cc175b9c0f1b6a831c399e269772661";

struct SummaryCase {
  std::vector<releaselog::LogRelease> entries;
  std::vector<LeftOut> left_out;
  std::string want;
};

// The last case passes the kinds mixed and wants them grouped in the fixed order, so the order of
// the input does not show. The file x.bak and the directory drafts are counted together as "2
// matching an exclude pattern": for that kind the directory flag makes no difference.
TEST(TreeSummaryTest, CountsWhatIsListedThenWhatWasLeftOut) {
  const LeftOut git{".git", true, LeftOutKind::kVersionControl};
  const LeftOut hg{"a/.hg", true, LeftOutKind::kVersionControl};
  const LeftOut ds{".DS_Store", false, LeftOutKind::kDesktopFile};
  const LeftOut thumbs{"img/Thumbs.db", false, LeftOutKind::kDesktopFile};
  const LeftOut bak{"x.bak", false, LeftOutKind::kPattern};
  const LeftOut drafts{"drafts", true, LeftOutKind::kPattern};
  const std::vector<SummaryCase> cases = {
      {{}, {}, "0 directories, 0 files"},
      {{{"archive", ""}, {"a.txt", kDigest}}, {}, "1 directory, 1 file"},
      {{{"archive", ""}, {"css", ""}, {"a.txt", kDigest}, {"css/b.css", kDigest}},
       {},
       "2 directories, 2 files"},
      {{{"archive", ""}}, {git}, "1 directory, 0 files (left out: 1 version-control directory)"},
      {{{"archive", ""}},
       {ds, thumbs},
       "1 directory, 0 files (left out: 2 desktop metadata files)"},
      {{{"archive", ""}}, {bak}, "1 directory, 0 files (left out: 1 matching an exclude pattern)"},
      {{{"archive", ""}, {"a.txt", kDigest}},
       {bak, ds, git, drafts, hg},
       "1 directory, 1 file (left out: 2 version-control directories, 1 desktop metadata file, "
       "2 matching an exclude pattern)"},
  };
  for (const SummaryCase& c : cases) {
    EXPECT_EQ(c.want, TreeSummary(c.entries, c.left_out)) << c.want;
  }
}

}  // namespace
}  // namespace logtool
