// The texts of the failure list that the upload builds, beside the screens that show them: what
// failed (the first line, before the path) and the reasons the program gives itself (the second
// line); a server's or the system's own reasons come as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace msg {

// What failed.
inline constexpr char kFailOpenLocalFile[] = "open local file";
inline constexpr char kFailCreateRemoteFile[] = "create remote file";
inline constexpr char kFailUploadFile[] = "upload file";
inline constexpr char kFailMakeDirectory[] = "make directory";
inline constexpr char kFailRemoveRemoteFile[] = "remove remote file";
inline constexpr char kFailRemoveRemoteDirectory[] = "remove remote directory";

// The name the maintenance page of a full upload goes by in the failure list.
inline constexpr char kMaintenancePageName[] = "index.html [temporary maintenance file]";

// Why: a path of a log that is absolute or goes up.
inline constexpr char kPathLeavesRelease[] = "path leaves the release directory";

// Why the release log is held back: `failed` other failures, which the next run retries.
std::string LogNotSent(size_t failed);

// Why the release log is not sent when another run replaced or removed the remote log meanwhile.
inline constexpr char kServerChangedMeanwhile[] =
    "another deployment changed the server during this run; the next run will upload everything";

// Why a file fails whose bytes do not have the digest its log entry gives: `sent`, the MD5 of the
// bytes sent, and `logged`, the entry's digest as the log writes it.
std::string DigestDiffers(std::string_view sent, std::string_view logged);

// Why a removal below `dir` is refused: `dir` is not a directory on the server.
std::string NoDirectoryOnTheWay(std::string_view dir);

}  // namespace msg
