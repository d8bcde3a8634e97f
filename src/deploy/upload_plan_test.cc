// The order rules of an upload and of the removals, as their plans give the steps.
#include "deploy/upload_plan.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "deploy/removal_plan.h"

namespace deploy {
namespace {

using releaselog::LogRelease;

// Asks `plan` for work until it gives none: the steps it lets go together.
std::vector<size_t> takeAll(Plan& plan) {
  std::vector<size_t> steps;
  while (std::optional<size_t> step = plan.FindWork()) steps.push_back(*step);
  return steps;
}

TEST(UploadOrderTest, DirectoriesFirstNeverTwoRelatedAndFilesOnePerPath) {
  const std::vector<LogRelease> log = {{"a", ""},          {"a/b", ""},         {"c", ""},
                                       {"a/b/c", ""},      {"d/e", ""},         {"d", ""},
                                       {"x.html", "1"},    {"a/y.css", "2"},    {"x.html", "3"}};
  UploadPlan plan(log);
  for (uint32_t i = 0; i < log.size(); ++i) plan.Add(i);
  UploadOrder order(plan);
  // "a/b" goes right behind "a", "a/b/c" behind "a/b"; "d" waits for "d/e", its child, which
  // comes first.
  EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3, 4}), takeAll(order));
  EXPECT_TRUE(order.AncestorUnderWay(3));
  EXPECT_FALSE(order.AncestorUnderWay(0));
  order.StepFinished(0);
  order.StepFinished(1);
  EXPECT_FALSE(order.AncestorUnderWay(3));
  order.StepFinished(4);
  EXPECT_EQ((std::vector<size_t>{5}), takeAll(order));
  order.StepFinished(2);
  order.StepFinished(3);
  EXPECT_EQ((std::vector<size_t>{}), takeAll(order)) << "no file before every directory ended";
  order.StepFinished(5);
  // The second x.html waits for the first: one handle per path.
  EXPECT_EQ((std::vector<size_t>{6, 7}), takeAll(order));
  order.StepFinished(6);
  EXPECT_EQ((std::vector<size_t>{8}), takeAll(order));
  EXPECT_FALSE(order.Done());
  order.StepFinished(7);
  order.StepFinished(8);
  EXPECT_TRUE(order.Done());
}

// The log's copy, step plan.size(), goes once the directories have ended and the files give no
// more work for now, once; the upload is done only when it has ended too.
TEST(UploadOrderTest, TheLogCopyGoesWithTheFilesOnceTheDirectoriesEnded) {
  const std::vector<LogRelease> log = {{"a", ""}, {"a/x.html", "1"}, {"a/x.html", "2"}};
  UploadPlan plan(log);
  for (uint32_t i = 0; i < log.size(); ++i) plan.Add(i);
  UploadThenLogCopy order(plan);
  EXPECT_EQ((std::vector<size_t>{0}), takeAll(order)) << "not before its folder is made";
  order.StepFinished(0);
  EXPECT_EQ((std::vector<size_t>{1, 3}), takeAll(order)) << "beside the files under way";
  order.StepFinished(3);
  order.StepFinished(1);
  EXPECT_EQ((std::vector<size_t>{2}), takeAll(order)) << "given once";
  order.StepFinished(2);
  EXPECT_TRUE(order.Done());

  const std::vector<LogRelease> nothing;
  UploadPlan empty(nothing);
  UploadThenLogCopy alone(empty);
  EXPECT_EQ((std::vector<size_t>{0}), takeAll(alone));
  EXPECT_FALSE(alone.Done());
  alone.StepFinished(0);
  EXPECT_TRUE(alone.Done());
}

TEST(UploadOrderTest, FilesGoNoFurtherThanTheJobsAheadPastTheFirstUnended) {
  std::deque<std::string> paths;  // the entries view them
  std::vector<LogRelease> log;
  for (size_t i = 0; i < UploadOrder::kMaxJobsAhead + 5; ++i) {
    std::string& path = paths.emplace_back("f");
    path += std::to_string(i);  // appended: GCC 12 at -O3 takes "f" + a temporary for an overlap
    log.push_back({path, "1"});
  }
  UploadPlan plan(log);
  for (uint32_t i = 0; i < log.size(); ++i) plan.Add(i);
  UploadOrder order(plan);
  EXPECT_EQ(UploadOrder::kMaxJobsAhead, takeAll(order).size());
  order.StepFinished(1);
  EXPECT_EQ(0u, takeAll(order).size()) << "the first file still holds the others back";
  order.StepFinished(0);
  EXPECT_EQ(2u, takeAll(order).size());
}

TEST(RemovalOrderTest, LooksThenFilesThenDirectoriesDeepestFirst) {
  const std::vector<Removal> removals = {
      {"a/x", false}, {"b", false}, {"a/sub", true}, {"a", true}, {"c", true}};
  RemovalOrder order(2, removals);
  EXPECT_EQ((std::vector<size_t>{0, 1}), takeAll(order));
  order.StepFinished(0);
  EXPECT_EQ((std::vector<size_t>{}), takeAll(order)) << "no removal before every look ended";
  order.StepFinished(1);
  EXPECT_EQ((std::vector<size_t>{2, 3}), takeAll(order)) << "the files, not yet a directory";
  order.StepFinished(2);
  EXPECT_EQ((std::vector<size_t>{}), takeAll(order));
  order.StepFinished(3);
  // "a" waits for "a/sub", below it.
  EXPECT_EQ((std::vector<size_t>{4}), takeAll(order));
  order.StepFinished(4);
  EXPECT_EQ((std::vector<size_t>{5, 6}), takeAll(order));
  order.StepFinished(5);
  order.StepFinished(6);
  EXPECT_TRUE(order.Done());
}

}  // namespace
}  // namespace deploy
