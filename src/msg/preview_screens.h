// The screens of a preview ("Preview": true): what a run would do, line by line, and a summary;
// the run changes nothing on the server.
#pragma once

#include <cstdint>
#include <string_view>

#include "msg/console.h"

namespace msg {

// What a preview counts.
struct PreviewCounts {
  uint64_t directories = 0;    // to make
  uint64_t newFiles = 0;       // to send that the server's log does not list
  uint64_t replacedFiles = 0;  // to send over a file the server's log lists
  uint64_t sentFiles = 0;      // to send in a full upload, which knows nothing of the server's
  uint64_t bytes = 0;          // of all files to send
  uint64_t removedFiles = 0;   // "DeleteRemoved"
  uint64_t removedDirectories = 0;
};

// The heading: the separator, an empty line, " * Preview of a synchronisation: nothing is changed
// on the server" (or "of a full upload"), and the separator. A full upload's heading goes on with
// what it would do before its files: the remote "archive" and "asset" trees removed, and
// "index.html" replaced by a maintenance page while the files go up.
void PrintPreviewHeading(Console& out, bool fullUpload);

// One line a step, each name as PrintableName shows it: " [new ] <log path>", " [repl] <log
// path>", " [send] <log path>" (a full upload's file); directories made and removals are shown
// as the run shows them (PrintMakeDir, PrintRemoveFile, PrintRemoveDir).
void PrintPreviewNewFile(Console& out, std::string_view filepath);
void PrintPreviewReplacedFile(Console& out, std::string_view filepath);
void PrintPreviewSentFile(Console& out, std::string_view filepath);

// The closing lines: an empty line, " Preview: " and the counts, for example "2 directories to
// make, 5 files to send (3 new, 2 replaced; 1.2 MiB), 1 file and 1 directory to remove", then
// " Nothing was changed on the server.", then the separator and the exit hint.
void PrintPreviewSummary(Console& out, const PreviewCounts& counts);

}  // namespace msg
