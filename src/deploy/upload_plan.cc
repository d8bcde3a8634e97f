/*
 * Gives out the steps of an upload while the order rules allow, and takes back each one that ends.
 * FindWork gives directories first, nothing while the last of them are under way, then files; an
 * empty answer means nothing for now, so it is asked again after a StepFinished. Both work on the
 * same sets of steps under way, which Done reads as well.
 */
#include "deploy/upload_plan.h"

#include <algorithm>

#include "lib/check.h"

namespace deploy {

void UploadPlan::Add(uint32_t entry, bool replaces) {
  steps_.push_back(entry);
  replaces_.push_back(replaces);
  any_replaced_ = any_replaced_ || replaces;
  // The entry is appended before this test because IsDirectory reads it back by step number.
  // Directory, file, directory fails the check at the third: 1 + 1 is not 3.
  if (IsDirectory(steps_.size() - 1)) {
    QV_CHECK(directories_ + 1 == steps_.size(), "every directory step comes before every file");
    ++directories_;
  }
}

bool SameOrAncestor(std::string_view a, std::string_view b) {
  // The byte after the prefix has to be a slash: "a" is above "a/b" but not above "ab".
  return b.size() >= a.size() && b.compare(0, a.size(), a) == 0 &&
         (b.size() == a.size() || b[a.size()] == '/');
}

std::optional<size_t> UploadOrder::FindWork() {
  if (next_dir_ < plan_.directories() || !waiting_dirs_.empty()) return findDirectory();
  if (!dirs_under_way_.empty()) return std::nullopt;
  return findFile();
}

std::optional<size_t> UploadOrder::findDirectory() {
  while (next_dir_ < plan_.directories() && waiting_dirs_.size() < kLookahead) {
    waiting_dirs_.push_back(next_dir_++);
  }
  // The directories under way, and those looked at and left waiting, which the ones after them in
  // log order may not overtake.
  std::vector<std::string_view> under_way, blocked;
  for (size_t step : dirs_under_way_) under_way.push_back(plan_[step].Path);
  for (auto it = waiting_dirs_.begin(); it != waiting_dirs_.end(); ++it) {
    const std::string_view path = plan_[*it].Path;
    // A child may follow a parent under way, so that test looks one way; it may not overtake a
    // parent still waiting, so the blocked ones are tested both ways.
    const bool related =
        std::any_of(under_way.begin(), under_way.end(),
                    [&](std::string_view b) { return SameOrAncestor(path, b); }) ||
        std::any_of(blocked.begin(), blocked.end(), [&](std::string_view b) {
          return SameOrAncestor(b, path) || SameOrAncestor(path, b);
        });
    if (related) {
      blocked.push_back(path);
      continue;
    }
    const size_t step = *it;
    waiting_dirs_.erase(it);
    dirs_under_way_.insert(step);
    return step;
  }
  return std::nullopt;
}

bool UploadOrder::AncestorUnderWay(size_t step) const {
  const std::string_view path = plan_[step].Path;
  return std::any_of(dirs_under_way_.begin(), dirs_under_way_.end(), [&](size_t other) {
    return plan_[other].Path != path && SameOrAncestor(plan_[other].Path, path);
  });
}

std::optional<size_t> UploadOrder::findFile() {
  // Leaving SIZE_MAX is what DirectoriesEnded reports, so this comes before the return for a plan
  // without files.
  if (next_file_ == SIZE_MAX) next_file_ = plan_.directories();
  if (next_file_ == plan_.size()) return std::nullopt;
  const size_t first_unended =
      files_under_way_.empty() ? next_file_ : *files_under_way_.begin();
  // With step 10 the first unended, step 1033 may go and step 1034 may not.
  if (next_file_ - first_unended >= kMaxJobsAhead) return std::nullopt;
  const std::string_view path = plan_[next_file_].Path;
  if (paths_under_way_.count(path)) return std::nullopt;
  paths_under_way_.emplace(path, next_file_);
  files_under_way_.insert(next_file_);
  return next_file_++;
}

void UploadOrder::StepFinished(size_t step) {
  if (plan_.IsDirectory(step)) {
    const size_t erased = dirs_under_way_.erase(step);
    QV_CHECK(erased == 1, "a directory ends once, after it was given");
    (void)erased;
    return;
  }
  const size_t erased = files_under_way_.erase(step);
  QV_CHECK(erased == 1, "a file ends once, after it was given");
  (void)erased;
  auto path = paths_under_way_.find(plan_[step].Path);
  QV_CHECK(path != paths_under_way_.end() && path->second == step, "a file under way holds its path");
  paths_under_way_.erase(path);
}

bool UploadOrder::Done() const {
  // A plan of directories alone is done without another FindWork, while next_file_ is still
  // SIZE_MAX.
  return next_dir_ == plan_.directories() && waiting_dirs_.empty() && dirs_under_way_.empty() &&
         files_under_way_.empty() &&
         (next_file_ == plan_.size() || plan_.size() == plan_.directories());
}

std::optional<size_t> UploadThenLogCopy::FindWork() {
  if (std::optional<size_t> step = files_.FindWork()) return step;
  // The FindWork above may be the call that ends the directory phase, so this test follows it.
  if (copy_given_ || !files_.DirectoriesEnded()) return std::nullopt;
  copy_given_ = true;
  return copy_step_;
}

void UploadThenLogCopy::StepFinished(size_t step) {
  if (step == copy_step_) {
    copy_ended_ = true;
  } else {
    files_.StepFinished(step);
  }
}

}  // namespace deploy
