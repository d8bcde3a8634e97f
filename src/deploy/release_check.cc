/*
 * Runs the log tool in-process with its output caught in strings, and maps its exit status:
 * success to nothing, findings to a stop built from the output lines, anything else to a stop
 * carrying the error text.
 */
#include "deploy/release_check.h"

#include <string_view>
#include <vector>

#include "logtool/log_tool.h"
#include "msg/console.h"
#include "msg/printable.h"
#include "msg/screens.h"

namespace deploy {
namespace {

// The differences shown on the stop screen; the command lists them all.
constexpr size_t kFindingsShown = 10;

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // At the last line without a newline, end is npos and end + 1 would wrap to 0, removing
    // nothing and looping forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

std::optional<Stop> CheckReleaseAgainstLog(const std::string& localReleasePath) {
  msg::StringConsole out, err;
  const int status = logtool::RunLogTool({"--check", localReleasePath}, out, err);
  if (status == logtool::kExitOk) return std::nullopt;
  if (status != logtool::kExitFindings) {
    std::string why = err.text();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return Stop{msg::ErrorReleaseLogUnchecked(localReleasePath), msg::PrintableName(why)};
  }
  std::vector<std::string> findings = linesOf(out.text());
  // Compared first because the subtraction is unsigned: 13 findings give 3 more and keep 10, while
  // 4 give 0 and keep all.
  const size_t more = findings.size() > kFindingsShown ? findings.size() - kFindingsShown : 0;
  findings.resize(findings.size() - more);
  for (std::string& finding : findings) finding = msg::PrintableName(finding);
  return Stop{msg::ErrorReleaseLogDiffers(findings, more, localReleasePath), std::nullopt};
}

}  // namespace deploy
