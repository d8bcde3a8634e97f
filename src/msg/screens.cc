/*
 * Lays out the program's screens and messages from fixed wording and the caller's values.
 * Functions that take a Console write at once; those that return a string leave it to the caller
 * where the text goes. No state is kept between calls. The paths of the step lines and the remote
 * directory's name pass through PrintableName first, so that a control character in them cannot
 * act on the terminal.
 */
#include "msg/screens.h"

#include <initializer_list>

#include "msg/printable.h"

namespace msg {
namespace {

// Concatenates the pieces; the screens are built whole and written with one call each.
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string text;
  // The sizes are added up first, so the text is allocated at most once. The pieces are only
  // views: a temporary string among them lives until the caller's full expression ends, by which
  // time join has copied it.
  size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  text.reserve(size);
  for (std::string_view p : pieces) text.append(p);
  return text;
}

constexpr std::string_view kNl = "\n";

// The full-upload question after `reason`, one or more whole lines; ends in the prompt.
void askFullUpload(Console& out, std::string_view reason) {
  // `reason` is put in as it is, so one without its last "\n" would run into the sentence after
  // it.
  out.Write(join({kSeparatorLine, kNl, kNl, reason, " A full upload is required\n", kNl,
                  kSeparatorLine, kNl, " y : yes, go on with full upload\n",
                  " q : quit the program\n", kSeparatorLine, kNl, kAnswerHint, kNl, ":"}));
}

}  // namespace

void PrintStart(Console& out, std::string_view brand, std::string_view name,
                std::string_view version) {
  // Nothing is put between name and version; a blank there has to come with the arguments.
  out.Write(join({kNl, kSeparatorLine, kNl, " ", brand, " * ", name, version, "\n\n"}));
}

// `size` follows `release` with nothing between. Without deleteRemoved, two empty pieces take the
// place of its line, so a single empty line stands before the question in both cases. The last ":"
// is the prompt and has no line end.
void PrintConnect(Console& out, std::string_view config, std::string_view release,
                  std::string_view size, std::string_view host, std::string_view user,
                  bool deleteRemoved) {
  out.Write(join({" * ",
                  config,
                  kNl,
                  kSeparatorLine,
                  kNl,  //
                  " Release: ",
                  release,
                  size,
                  kNl,  //
                  "    Host: ",
                  host,
                  kNl,  //
                  "    User: ",
                  user,
                  kNl,  //
                  deleteRemoved ? kDeleteRemovedLine : "",
                  deleteRemoved ? kNl : "",
                  kNl,
                  " Synchronize with the remote host?\n",
                  kSeparatorLine,
                  kNl,  //
                  " y : yes\n",
                  " q : quit the program\n",
                  kSeparatorLine,
                  kNl,  //
                  kAnswerHint,
                  kNl,
                  ":"}));
}

void PrintConnecting(Console& out, std::string_view file) {
  out.Write(join({kNl, " * Connecting...\n", " * Reading remote file ", file, "...\n"}));
}

void PrintUploadAllRequired(Console& out, std::string_view file) {
  askFullUpload(out, join({" ", file, " file not found on remote host\n"}));
}

// `error` gets a line of its own, indented below the file's name; the line end is added here.
void PrintRemoteLogDamaged(Console& out, std::string_view file, std::string_view error) {
  askFullUpload(out, join({" ", file, " on remote host is damaged\n   ", error, kNl}));
}

void PrintUploadAll(Console& out) {
  out.Write(join({kSeparatorLine, kNl, kNl, " * Upload all...\n", kSeparatorLine, kNl}));
}

void PrintSynchronize(Console& out) {
  out.Write(join({kSeparatorLine, kNl, kNl, " * Synchronize...\n", kSeparatorLine, kNl}));
}

// One write for each entry, between the header and the star line. An empty list still prints both,
// so the caller decides whether there is anything to show.
void PrintErrorList(Console& out, const std::vector<std::string>& list) {
  out.Write(join({kNl, kErrorListHeader, kNl}));
  for (const std::string& text : list) out.Write(join({" * ", text, kNl}));
  out.Write(join({kStarLine, kNl, kNl}));
}

void PrintDone(Console& out) {
  out.Write(join({kNl, " Done!\n", kSeparatorLine, kNl, kExitHint, kNl, kNl}));
}

void PrintGoodbye(Console& out) { out.Write("\n Bye!\n\n"); }

void PrintWrongInput(Console& out) { out.Write(join({kWrongInputLine, kNl, ":"})); }

// Also closes the preview's summary. Unlike PrintDone it puts no empty line after the hint; a
// caller that wants one writes it.
void PrintEnter2Exit(Console& out) { out.Write(join({kSeparatorLine, kNl, kExitHint, kNl})); }

// The tags of the step lines are equally wide, so the names line up: "[dir/]" and "[del/]" carry a
// slash for directories, "[file]" and "[del ]" stand for files.
void PrintMakeDir(Console& out, std::string_view dirpath) {
  out.Write(join({" [dir/] ", PrintableName(dirpath), kNl}));
}

void PrintUloadFile(Console& out, std::string_view filepath) {
  out.Write(join({" [file] ", PrintableName(filepath), kNl}));
}

void PrintRemoveFile(Console& out, std::string_view filepath) {
  out.Write(join({" [del ] ", PrintableName(filepath), kNl}));
}

void PrintRemoveDir(Console& out, std::string_view dirpath) {
  out.Write(join({" [del/] ", PrintableName(dirpath), kNl}));
}

std::string ConfigCreated(std::string_view json_file) {
  return join({"Welcome!\n SFTP configuration file '", json_file, "' has been created\n",
               " Set your connection data abd run the program again\n"});
}

std::string ErrorJsonFormat(std::string_view file) {
  return join({"Error in '", file, "' syntax\n Check for quotes, commas or backslashes\n"});
}

std::string ErrorEmptyValue(std::string_view file, std::string_view ctx) {
  return join({"Error in '", file, "' configuration file\n Key \"", ctx, "\" is empty!\n"});
}

std::string ErrorReleaseNotFound(std::string_view path, std::string_view file) {
  return join({"Error: ", path, "\n Release directory not found!\n",
               " 1. Does release path exist?\n", " 2. Is \"LocalReleasePath\" correctly set in ",
               file, "?\n"});
}

std::string ErrorPortValue(std::string_view file) {
  return join(
      {"Error in '", file, "' configuration file\n Key \"Port\": is not a valid number!\n"});
}

// The bounds here and in ErrorChannelsValue are plain text, so a change of the accepted range has
// to be made in them too.
std::string ErrorRequestsInFlightValue(std::string_view file) {
  return join(
      {"Error in '", file,
       "' configuration file\n Key \"RequestsInFlight\": is not a number from 1 to 1024!\n"});
}

std::string ErrorChannelsValue(std::string_view file) {
  return join({"Error in '", file,
               "' configuration file\n Key \"Channels\": is not a number from 1 to 16!\n"});
}

std::string ErrorLocalLogNotFound(std::string_view file) {
  return join({"Error: local release log file not found!\n ", file, "\n"});
}

std::string ErrorConnection(std::string_view file) {
  return join({"Failed to connect to server\n 1. Check your internet connection\n",
               " 2. Check data in '", file, "' file\n"});
}

// Returns its text as the Error functions do, though its name begins like those that write to a
// Console.
std::string PrintUpToDate(std::string_view dir) {
  return join({"The release ", dir, " is up-to-date\n Local and remote log files are identical\n"});
}

std::string ErrorJsonSys(std::string_view what, std::string_view path) {
  return join({"JSON ", what, " error: ", path, "\n"});
}

// The text says that nothing was changed, so it fits only a failure that comes before the first
// change on the server. The same goes for ErrorRemoteDirNotFound.
std::string ErrorRemoteLogUnknown(std::string_view file) {
  return join({"Error: the remote file ", file, " could not be read\n",
               " Nothing was changed on the remote host; run the program again\n"});
}

std::string ErrorRemoteDirNotFound(std::string_view dir, std::string_view file) {
  const std::string shown = PrintableName(dir);
  return join({"Error: remote directory '", shown, "' not found on remote host\n",
               " Nothing was changed on the remote host. Either\n", " 1. create the directory '",
               shown, "' on the remote host, or\n", " 2. set \"RemotetDirectoryName\" in ", file,
               " to the right directory\n"});
}

std::string ErrorUnknownKey(std::string_view file, std::string_view key, std::string_view meant) {
  std::string text = join({"Error in '", file, "' configuration file\n Key \"", key,
                           "\" is not known!\n"});
  // With `meant` empty there is no key to suggest, and the question is left out.
  if (!meant.empty()) text += join({" Did you mean \"", meant, "\"?\n"});
  return text;
}

std::string ErrorPasswordTwice(std::string_view file) {
  return join({"Error in '", file,
               "' configuration file\n Keys \"Password\" and \"PasswordFromEnvironment\" are "
               "both set: keep one!\n"});
}

// Shows the variable's name and no value. An unset and an empty variable share the message, as
// neither gives a password.
std::string ErrorPasswordVariable(std::string_view file, std::string_view name) {
  return join({"Error in '", file,
               "' configuration file\n Key \"PasswordFromEnvironment\": the environment "
               "variable \"",
               name, "\" is not set or empty!\n"});
}

std::string ErrorHostKeyFingerprintValue(std::string_view file) {
  return join({"Error in '", file,
               "' configuration file\n Key \"HostKeyFingerprint\": is not a SHA256 fingerprint "
               "as ssh-keygen -l prints it!\n"});
}

// `reason` follows `log` after a blank and has to read on from it, for example "is damaged"; the
// line end is added here.
std::string ErrorFullUploadNotAllowed(std::string_view log, std::string_view reason,
                                      std::string_view file) {
  return join({log, " ", reason, "\n A full upload is required; batch mode does one only with "
               "\"AllowFullUpload\": true in '", file, "'\n"});
}

std::string ErrorReleaseLogDiffers(const std::vector<std::string>& findings, size_t more,
                                   std::string_view release) {
  std::string text = "Error: the release log does not describe the release\n";
  for (const std::string& finding : findings) text += join({"   ", finding, kNl});
  // `more` stands for findings beyond those in the list: 0 leaves the line out, 7 gives "and 7
  // more".
  if (more > 0) text += join({"   and ", std::to_string(more), " more\n"});
  return text + join({" Make the log again, then deploy: quorvanelle-log \"", release, "\"\n"});
}

std::string ErrorReleaseLogUnchecked(std::string_view release) {
  return join({"Error: the release ", release, " could not be compared with its log\n"});
}

}  // namespace msg
