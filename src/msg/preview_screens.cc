/*
 * Turns the steps and totals of a preview into text on the console. The heading is meant to go out
 * first, then a line for each file as the caller reaches it, and the summary last, from counts the
 * caller has kept; nothing is stored here between calls. The summary borrows its exit hint from
 * PrintEnter2Exit.
 */
#include "msg/preview_screens.h"

#include <string>

#include "msg/byte_size.h"
#include "msg/printable.h"
#include "msg/screens.h"

namespace msg {
namespace {

// "1 file", "2 files".
std::string count(uint64_t n, std::string_view one, std::string_view many) {
  // Only 1 takes the singular; 0 gives "0 files".
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void stepLine(Console& out, std::string_view marker, std::string_view path) {
  out.Write(std::string(" [") + std::string(marker) + "] " + PrintableName(path) + "\n");
}

}  // namespace

void PrintPreviewHeading(Console& out, bool fullUpload) {
  std::string text = std::string(kSeparatorLine) + "\n\n * Preview of a " +
                     (fullUpload ? "full upload" : "synchronisation") +
                     ": nothing is changed on the server\n";
  if (fullUpload) {
    text +=
        " It would remove the remote \"archive\" and \"asset\" trees, and replace \"index.html\"\n"
        " by a maintenance page while the files go up\n";
  }
  out.Write(text.append(kSeparatorLine).append("\n"));
}

void PrintPreviewNewFile(Console& out, std::string_view filepath) {
  stepLine(out, "new ", filepath);
}
void PrintPreviewReplacedFile(Console& out, std::string_view filepath) {
  stepLine(out, "repl", filepath);
}
void PrintPreviewSentFile(Console& out, std::string_view filepath) {
  stepLine(out, "send", filepath);
}

void PrintPreviewSummary(Console& out, const PreviewCounts& c) {
  const uint64_t files = c.newFiles + c.replacedFiles + c.sentFiles;
  std::string text = "\n Preview: " + count(c.directories, "directory", "directories") +
                     " to make, " + count(files, "file", "files") + " to send (";
  // The split is left out for a full upload, whose files count as sentFiles. With no files at all
  // it is shown, as "0 new, 0 replaced".
  if (c.sentFiles == 0) {
    text += std::to_string(c.newFiles) + " new, " + std::to_string(c.replacedFiles) +
            " replaced; ";
  }
  text += HumanBytes(c.bytes) + ")";
  // One removal is enough to name both counts: 1 file and no directory reads "1 file and 0
  // directories to remove".
  if (c.removedFiles + c.removedDirectories > 0) {
    text += ", " + count(c.removedFiles, "file", "files") + " and " +
            count(c.removedDirectories, "directory", "directories") + " to remove";
  }
  text += "\n Nothing was changed on the server.\n";
  out.Write(text);
  PrintEnter2Exit(out);
  out.Write("\n");
}

}  // namespace msg
