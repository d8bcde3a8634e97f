// Every screen and stop message of the program. Functions named Print... write to a console;
// the message builders (Error..., ConfigCreated, PrintUpToDate) only return the text of a stop
// message, which the caller hands to the fatal stop. Every line ends in a line feed alone, and
// the framed lines are 44 characters wide.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "msg/console.h"

namespace msg {

inline constexpr std::string_view kSeparatorLine = " ===========================================";
inline constexpr std::string_view kStarLine = " *******************************************";
inline constexpr std::string_view kErrorListHeader = " [error] Failed to: ************************";
inline constexpr std::string_view kAnswerHint = "               Type a letter and press Enter";
inline constexpr std::string_view kWrongInputLine = "                     Wrong input, try again!";
inline constexpr std::string_view kExitHint = "                         Press Enter to exit";
// The summary's line under the user when a synchronisation removes what the release dropped.
inline constexpr std::string_view kDeleteRemovedLine =
    "  Delete: files the release dropped, on host";

// The banner: an empty line, the separator, " <brand> * <name><version>", an empty line.
void PrintStart(Console& out, std::string_view brand, std::string_view name,
                std::string_view version);
// The summary of what is about to be deployed, ending in the prompt ":" without a line feed. With
// `deleteRemoved` it carries kDeleteRemovedLine beneath the user.
void PrintConnect(Console& out, std::string_view config, std::string_view release,
                  std::string_view size, std::string_view host, std::string_view user,
                  bool deleteRemoved);
// Printed once the connection is open, before the remote release log is read.
void PrintConnecting(Console& out, std::string_view file);
// The second question, when the remote release log cannot be opened; ends in the prompt.
void PrintUploadAllRequired(Console& out, std::string_view file);
// The same question when the remote release log was read whole but is no release log: its first
// line says so, the second gives `error` after three blanks.
void PrintRemoteLogDamaged(Console& out, std::string_view file, std::string_view error);
// Headings printed before a full upload or a synchronisation.
void PrintUploadAll(Console& out);
void PrintSynchronize(Console& out);
// The failure list: header, one " * <text>" line per element in order, the star line.
void PrintErrorList(Console& out, const std::vector<std::string>& list);
// The closing screen of an upload run, ending in the exit hint.
void PrintDone(Console& out);
void PrintGoodbye(Console& out);
// The reprompt after an answer that is not understood; ends in the prompt.
void PrintWrongInput(Console& out);
// The separator and the exit hint.
void PrintEnter2Exit(Console& out);
// Progress lines: a directory with its full remote path, a file with its log path, each as
// PrintableName shows it.
void PrintMakeDir(Console& out, std::string_view dirpath);
void PrintUloadFile(Console& out, std::string_view filepath);
// The lines of a file and of a directory removed from the server: " [del ] <path>" and
// " [del/] <dirpath>", the latter with the remote prefix as " [dir/] " shows it.
void PrintRemoveFile(Console& out, std::string_view filepath);
void PrintRemoveDir(Console& out, std::string_view dirpath);

// Message builders: each returns a stop message ending in a line feed.
std::string ConfigCreated(std::string_view json_file);
std::string ErrorJsonFormat(std::string_view file);
std::string ErrorEmptyValue(std::string_view file, std::string_view ctx);
std::string ErrorReleaseNotFound(std::string_view path, std::string_view file);
std::string ErrorPortValue(std::string_view file);
std::string ErrorRequestsInFlightValue(std::string_view file);
std::string ErrorChannelsValue(std::string_view file);
std::string ErrorLocalLogNotFound(std::string_view file);
std::string ErrorConnection(std::string_view file);
std::string PrintUpToDate(std::string_view dir);
std::string ErrorJsonSys(std::string_view what, std::string_view path);
// The stop when the session breaks, or the server's reply cannot be read, while the remote
// release log `file` is opened: the log's state is unknown, so no full upload is offered.
std::string ErrorRemoteLogUnknown(std::string_view file);
// The stop when the remote directory `dir`, as the key "RemotetDirectoryName" of the configuration
// file `file` names it, is not a directory on the server; says how to mend either side.
std::string ErrorRemoteDirNotFound(std::string_view dir, std::string_view file);

// Stops of the optional keys. A key of the configuration file `file` that the program does not
// know, with the known key it most likely meant ("" for none); "Password" given beside
// "PasswordFromEnvironment"; the environment variable `name` that "PasswordFromEnvironment" names,
// not set or empty (its value is never shown); a "HostKeyFingerprint" that is no SHA256
// fingerprint.
std::string ErrorUnknownKey(std::string_view file, std::string_view key, std::string_view meant);
std::string ErrorPasswordTwice(std::string_view file);
std::string ErrorPasswordVariable(std::string_view file, std::string_view name);
std::string ErrorHostKeyFingerprintValue(std::string_view file);
// The stop of an unattended run that needs a full upload the configuration file `file` does not
// allow: `reason` is the first line of the question an operator would have seen (the remote log
// `log` not found, or damaged).
std::string ErrorFullUploadNotAllowed(std::string_view log, std::string_view reason,
                                      std::string_view file);
// The stops of "CheckReleaseLog": the release at `release` differs from its log, with the first
// differences as quorvanelle-log --check words them and the number of those left out; or its
// files could not be compared (the reason goes on the error line).
std::string ErrorReleaseLogDiffers(const std::vector<std::string>& findings, size_t more,
                                   std::string_view release);
std::string ErrorReleaseLogUnchecked(std::string_view release);

}  // namespace msg
