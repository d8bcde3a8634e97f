#include "deploy/log_move_turn.h"

#include <utility>

namespace deploy {

RemoteMatch CompareRemoteFile(Deployment& d, const std::string& path,
                              std::optional<std::string_view> expected, sftp::Error* err) {
  std::string handle;
  sftp::Error open_err;
  if (!d.remote.OpenRead(path, &handle, &open_err)) {
    if (!open_err.IsRefused()) {
      *err = std::move(open_err);
      return RemoteMatch::kFailed;
    }
    return RemoteMatch::kRefused;
  }
  const RemoteMatch match = CompareOpenFile(d, handle, expected, err);
  sftp::Error ignored;
  d.remote.Close(handle, &ignored);
  return match;
}

RemoteMatch CompareOpenFile(Deployment& d, const std::string& handle,
                            std::optional<std::string_view> expected, sftp::Error* err) {
  if (!expected) return RemoteMatch::kDifferent;
  // Bytes, not size and modification time: two releases whose files differ only in content have
  // logs of one size, and a time of whole seconds cannot tell two runs in one second apart. The
  // comparison keeps no second copy of a large log, and one read beyond the expected length
  // tells a longer file without reading it all.
  bool same = false;
  sftp::Error read_err;
  if (!d.remote.ReadAllMatches(handle, *expected, &same, &read_err)) {
    *err = std::move(read_err);
    return RemoteMatch::kFailed;
  }
  return same ? RemoteMatch::kSame : RemoteMatch::kDifferent;
}

MoveTurn TakeMoveTurn(Deployment& d, const std::string& copy_path, const std::string& next_path,
                      sftp::Error* err) {
  const int64_t started = d.clock();
  // A refused RENAME with the name free: the holder moved its log in meanwhile, or this server
  // refuses moves; a second one tells.
  int free_refusals = 0;
  for (;;) {
    sftp::Error move_err;
    if (d.remote.Rename(copy_path, next_path, &move_err)) return MoveTurn::kTaken;
    if (!move_err.IsRefused()) {
      *err = std::move(move_err);
      return MoveTurn::kFailed;
    }
    if (move_err.IsNotFound()) return MoveTurn::kCopyGone;
    switch (CompareRemoteFile(d, next_path, d.localLogByte, err)) {
      case RemoteMatch::kSame: {
        sftp::Error ignored;
        d.remote.Remove(copy_path, &ignored);
        return MoveTurn::kShared;
      }
      case RemoteMatch::kFailed:
        return MoveTurn::kFailed;
      case RemoteMatch::kRefused:
        if (++free_refusals == 2) return MoveTurn::kUnguarded;
        continue;
      case RemoteMatch::kDifferent:
        break;
    }
    if (d.clock() - started >= kNextLogStaleMs) return MoveTurn::kStale;
    d.pause(kNextLogPollMs);
  }
}

}  // namespace deploy
