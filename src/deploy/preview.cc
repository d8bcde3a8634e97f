/*
 * Walks the upload steps and then the removals once, printing a line for each and adding to one
 * set of counts on the way, which the closing summary prints; file sizes are looked up in the
 * local release as each file step is reached.
 */
#include "deploy/preview.h"

#include <memory>
#include <string>

#include "msg/preview_screens.h"
#include "msg/screens.h"
#include "releaselog/path_rules.h"

namespace deploy {
namespace {

// A path the upload would refuse is not read.
uint64_t localSize(Deployment& d, const std::string& path) {
  if (releaselog::LeavesReleaseDirectory(path)) return 0;
  std::string err;
  // A file that does not open and a failed Size both give 0, so such a file still gets its line
  // and its count but adds no bytes.
  const std::unique_ptr<LocalFile> file =
      d.localFiles->Open(LocalPathOf(d.localReleasePath, path), &err);
  uint64_t size = 0;
  if (file == nullptr || !file->Size(&size)) return 0;
  return size;
}

}  // namespace

void PrintPreview(Deployment& d, const UploadPlan& plan, const std::vector<Removal>& removals,
                  bool fullUpload) {
  msg::PrintPreviewHeading(d.out, fullUpload);
  msg::PreviewCounts counts;
  for (size_t step = 0; step < plan.size(); ++step) {
    const std::string path(plan[step].Path);
    if (plan.IsDirectory(step)) {
      msg::PrintMakeDir(d.out, d.remoteDir + path);
      ++counts.directories;
      continue;
    }
    if (fullUpload) {
      msg::PrintPreviewSentFile(d.out, path);
      ++counts.sentFiles;
    } else if (plan.Replaces(step)) {
      msg::PrintPreviewReplacedFile(d.out, path);
      ++counts.replacedFiles;
    } else {
      msg::PrintPreviewNewFile(d.out, path);
      ++counts.newFiles;
    }
    // Directory steps have already continued past this; a replaced file adds its whole local size,
    // just as a new one does.
    counts.bytes += localSize(d, path);
  }
  for (const Removal& removal : removals) {
    if (removal.directory) {
      msg::PrintRemoveDir(d.out, d.remoteDir + std::string(removal.path));
      ++counts.removedDirectories;
    } else {
      msg::PrintRemoveFile(d.out, removal.path);
      ++counts.removedFiles;
    }
  }
  msg::PrintPreviewSummary(d.out, counts);
}

}  // namespace deploy
