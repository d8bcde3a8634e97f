// Removing a directory tree: the exact sequence of requests, the fallback from REMOVE to RMDIR,
// and the first failure ending the whole operation.
#include "sftp/remove_tree.h"

#include <gtest/gtest.h>

#include <functional>

#include "sftp/client.h"
#include "sftp/protocol.h"
#include "testing/fake_sftp_server.h"

namespace sftp {
namespace {

using Log = std::vector<std::string>;

// site/ holds, in listing order: f1, sub/ (with g), f2, empty/.
void makeSite(FakeServer* s) {
  // The expected logs visit these entries in the order they are added here, so adding or moving
  // one changes kWholeSite and the other logs that list site.
  s->AddDir("site");
  s->AddFile("site/f1", "1");
  s->AddDir("site/sub");
  s->AddFile("site/sub/g", "g");
  s->AddFile("site/f2", "2");
  s->AddDir("site/empty");
}

using Setup = std::function<void(FakeServer*)>;

// makeSite, with REMOVE of a directory refused with status `code`.
Setup siteRemovingDirsWith(uint32_t code) {
  // Captures the code by value, since the returned function runs only later, in the test loop.
  return [code](FakeServer* s) {
    makeSite(s);
    s->set_remove_dir_status(code);
  };
}

// makeSite, with requests of `type` for `path` refused with status `code`.
Setup siteRefusing(uint8_t type, const char* path, uint32_t code, const char* message) {
  // Copies the two pointers, not the texts behind them, so path and message must outlive the later
  // call; the string literals in the cases do.
  return [=](FakeServer* s) {
    makeSite(s);
    s->Refuse(type, path, code, message);
  };
}

// makeSite, with a directory "outside" that holds a file, and a link to it at `link`.
Setup siteWithLinkOutside(const char* link) {
  return [link](FakeServer* s) {
    makeSite(s);
    s->AddDir("outside");
    s->AddFile("outside/keep", "k");
    // Added after makeSite, so for "site/sub/link" the expected log removes g before the link.
    s->AddLink(link, "outside");
  };
}

// Every directory, the top one and those found in listings, is first asked for its own attributes
// (SSH_FXP_LSTAT: links are not followed).
const Log kWholeSite = {
    "LSTAT site",         "OPENDIR site",     "READDIR d1",     "READDIR d1",
    "CLOSE d1",           "REMOVE site/f1",   "LSTAT site/sub", "OPENDIR site/sub",
    "READDIR d2",         "READDIR d2",       "CLOSE d2",       "REMOVE site/sub/g",
    "REMOVE site/sub",    "RMDIR site/sub",   "REMOVE site/f2", "LSTAT site/empty",
    "OPENDIR site/empty", "READDIR d3",       "READDIR d3",     "CLOSE d3",
    "REMOVE site/empty",  "RMDIR site/empty", "REMOVE site",    "RMDIR site"};

// One run of RemoveTree against a server of its own. The log and the paths left are compared after
// a failure too, because a failed run undoes nothing: when the removal of directories is refused
// with kFxOpUnsupported, f1 and g are already gone while sub, f2 and empty remain.
struct Case {
  const char* name;
  Setup setup;
  const char* path;
  const char* want_err;  // empty for success
  // Leaves out the entry for Init, which the loop drops. Handles are numbered as directories are
  // opened: in kWholeSite, site is d1, sub d2 and empty d3.
  Log want_log;
  // Must follow the order in which the loop probes the paths, since the vectors are compared
  // element by element.
  std::vector<std::string> want_left;  // paths that exist afterwards
};

TEST(RemoveTreeTest, RequestsAndOutcomes) {
  const Case cases[] = {
      {"whole tree", makeSite, "site", "", kWholeSite, {}},
      {"missing path",
       makeSite,
       "nothing",
       "file does not exist",
       {"LSTAT nothing"},
       {"site", "site/f1", "site/sub", "site/sub/g", "site/f2", "site/empty"}},
      {"single file",
       makeSite,
       "site/f2",
       "",
       {"LSTAT site/f2", "REMOVE site/f2"},
       {"site", "site/f1", "site/sub", "site/sub/g", "site/empty"}},
      {"empty directory",
       makeSite,
       "site/empty",
       "",
       {"LSTAT site/empty", "OPENDIR site/empty", "READDIR d1", "READDIR d1", "CLOSE d1",
        "REMOVE site/empty", "RMDIR site/empty"},
       {"site", "site/f1", "site/sub", "site/sub/g", "site/f2"}},
      {"server says is-a-directory (24)",
       siteRemovingDirsWith(kFxFileIsADirectory),
       "site",
       "",
       kWholeSite,
       {}},
      {"server says permission denied for directories",
       siteRemovingDirsWith(kFxPermissionDenied),
       "site",
       "",
       kWholeSite,
       {}},
      {"other refusal of a directory removal is final",
       siteRemovingDirsWith(kFxOpUnsupported),
       "site",
       "sftp: \"Error\" (SSH_FX_OP_UNSUPPORTED)",
       {"LSTAT site", "OPENDIR site", "READDIR d1", "READDIR d1", "CLOSE d1", "REMOVE site/f1",
        "LSTAT site/sub", "OPENDIR site/sub", "READDIR d2", "READDIR d2", "CLOSE d2",
        "REMOVE site/sub/g", "REMOVE site/sub"},
       {"site", "site/sub", "site/f2", "site/empty"}},
      {"file refused with permission denied tries RMDIR, whose failure ends it",
       siteRefusing(kFxpRemove, "site/f1", kFxPermissionDenied, "denied"),
       "site",
       "sftp: \"Failure\" (SSH_FX_FAILURE)",
       {"LSTAT site", "OPENDIR site", "READDIR d1", "READDIR d1", "CLOSE d1", "REMOVE site/f1",
        "RMDIR site/f1"},
       {"site", "site/f1", "site/sub", "site/sub/g", "site/f2", "site/empty"}},
      {"file refused with no-such-file ends it without RMDIR",
       siteRefusing(kFxpRemove, "site/f1", kFxNoSuchFile, "gone"),
       "site",
       "file does not exist",
       {"LSTAT site", "OPENDIR site", "READDIR d1", "READDIR d1", "CLOSE d1", "REMOVE site/f1"},
       {"site", "site/f1", "site/sub", "site/sub/g", "site/f2", "site/empty"}},
      {"listing of a subdirectory refused",
       siteRefusing(kFxpOpendir, "site/sub", kFxPermissionDenied, "denied"),
       "site",
       "permission denied",
       {"LSTAT site", "OPENDIR site", "READDIR d1", "READDIR d1", "CLOSE d1", "REMOVE site/f1",
        "LSTAT site/sub", "OPENDIR site/sub"},
       {"site", "site/sub", "site/sub/g", "site/f2", "site/empty"}},
      {"a link to a directory outside is removed as a link, its target untouched",
       siteWithLinkOutside("site/sub/link"),
       "site/sub",
       "",
       {"LSTAT site/sub", "OPENDIR site/sub", "READDIR d1", "READDIR d1", "CLOSE d1",
        "REMOVE site/sub/g", "REMOVE site/sub/link", "REMOVE site/sub", "RMDIR site/sub"},
       {"site", "site/f1", "site/f2", "site/empty", "outside", "outside/keep"}},
      {"the tree's own path a link: one removal, the target untouched",
       siteWithLinkOutside("asset"),
       "asset",
       "",
       {"LSTAT asset", "REMOVE asset"},
       {"site", "site/f1", "site/sub", "site/sub/g", "site/f2", "site/empty", "outside",
        "outside/keep"}},
      {"entries without permissions are removed as files",
       [](FakeServer* s) {
         // Without permissions in the listing, sub does not count as a directory and goes straight
         // to removeOne. REMOVE is refused, RMDIR fails with g still inside, and the run ends
         // there. The top directory is still listed, because its type comes from LSTAT.
         makeSite(s);
         s->set_list_without_permissions(true);
       },
       "site",
       "sftp: \"Failure\" (SSH_FX_FAILURE)",
       {"LSTAT site", "OPENDIR site", "READDIR d1", "READDIR d1", "CLOSE d1", "REMOVE site/f1",
        "REMOVE site/sub", "RMDIR site/sub"},
       {"site", "site/sub", "site/sub/g", "site/f2", "site/empty"}},
  };
  for (const Case& c : cases) {
    FakeServer server;
    c.setup(&server);
    Client client(&server);
    Error err;
    ASSERT_TRUE(client.Init(&err)) << c.name << ": " << err.text();
    const bool ok = RemoveTree(&client, c.path, &err);
    EXPECT_EQ(c.want_err[0] == '\0', ok) << c.name;
    // The text is compared only after a failure: on success err may still hold the refusal of a
    // directory's REMOVE that the following RMDIR made good.
    if (!ok) {
      EXPECT_EQ(c.want_err, err.text()) << c.name;
    }
    Log log = server.Log();
    log.erase(log.begin());  // INIT
    EXPECT_EQ(c.want_log, log) << c.name;
    std::vector<std::string> left;
    // A path that is not probed here goes unnoticed: site/sub/link is not in the list, so only the
    // log shows that it was removed.
    for (const char* p : {"site", "site/f1", "site/sub", "site/sub/g", "site/f2", "site/empty",
                          "outside", "outside/keep"}) {
      if (server.Exists(p)) left.push_back(p);
    }
    EXPECT_EQ(c.want_left, left) << c.name;
    // A refusal is a complete answer, so the client must stay usable after the failing cases too.
    EXPECT_FALSE(client.broken()) << c.name;
  }
}

// Two names per reply spread the five files over several READDIRs. The log must show all of these
// and the CLOSE before the first REMOVE, so that nothing is removed while the listing is still
// being read.
TEST(RemoveTreeTest, ListsEachDirectoryCompletelyBeforeRemovingInIt) {
  FakeServer server;
  server.AddDir("t");
  for (int i = 0; i < 5; ++i) server.AddFile("t/f" + std::to_string(i), "x");
  server.set_names_per_reply(2);
  Client client(&server);
  Error err;
  ASSERT_TRUE(client.Init(&err)) << err.text();
  ASSERT_TRUE(RemoveTree(&client, "t", &err)) << err.text();
  EXPECT_EQ((Log{"INIT 3", "LSTAT t", "OPENDIR t", "READDIR d1", "READDIR d1", "READDIR d1",
                 "READDIR d1", "READDIR d1", "CLOSE d1", "REMOVE t/f0", "REMOVE t/f1",
                 "REMOVE t/f2", "REMOVE t/f3", "REMOVE t/f4", "REMOVE t", "RMDIR t"}),
            server.Log());
  EXPECT_FALSE(server.Exists("t"));
}

// Nests 31 directories, "a" and a chain of thirty "b" below it, with one file in the innermost.
// The recursion reaches depth 30 there, far under kMaxTreeDepth.
TEST(RemoveTreeTest, DeepTreeGoesContentFirst) {
  FakeServer server;
  std::string path = "a";
  server.AddDir(path);
  for (int i = 0; i < 30; ++i) {
    path += "/b";
    server.AddDir(path);
  }
  server.AddFile(path + "/leaf", "x");
  Client client(&server);
  Error err;
  ASSERT_TRUE(client.Init(&err)) << err.text();
  ASSERT_TRUE(RemoveTree(&client, "a", &err)) << err.text();
  EXPECT_FALSE(server.Exists("a"));
  Log log = server.Log();
  std::vector<std::string> removals;
  for (const std::string& line : log) {
    // With position 0, rfind can match only at the start of the line, which makes this a prefix
    // test; LSTAT, OPENDIR, READDIR and CLOSE lines are left out.
    if (line.rfind("RMDIR ", 0) == 0 || line.rfind("REMOVE ", 0) == 0) removals.push_back(line);
  }
  // Calling front() or back() on an empty vector is undefined, so the test has to stop here if
  // nothing was removed.
  ASSERT_FALSE(removals.empty());
  EXPECT_EQ("REMOVE " + path + "/leaf", removals.front());
  // The last removal is an RMDIR because the fake server refuses the REMOVE of a directory first.
  EXPECT_EQ("RMDIR a", removals.back());
}

}  // namespace
}  // namespace sftp
