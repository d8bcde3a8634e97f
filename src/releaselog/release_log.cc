/*
 * Builds a log by parsing bytes or appending entries, keeping the viewed texts in bytes_ and
 * texts_.
 */
#include "releaselog/release_log.h"

#include <utility>

#include "releaselog/reader.h"

namespace releaselog {

bool ReleaseLog::Read(std::string bytes, std::string* err) {
  Clear();
  bytes_ = std::move(bytes);
  // Parse only after the move: a short string's characters change address when it moves.
  if (!ParseReleaseLog(bytes_, &entries_, &texts_, err)) {
    // Texts decoded before the fault may already sit in texts_.
    Clear();
    return false;
  }
  return true;
}

void ReleaseLog::Append(std::string path, std::string md5f) {
  const std::string_view kept_path = texts_.emplace_back(std::move(path));
  // A directory's empty digest needs no text of its own.
  const std::string_view kept_md5f =
      md5f.empty() ? std::string_view() : texts_.emplace_back(std::move(md5f));
  entries_.push_back({kept_path, kept_md5f});
}

void ReleaseLog::Clear() {
  // Swapping with a temporary frees the buffer; clear() may keep the capacity.
  std::string().swap(bytes_);
  DecodedTexts().swap(texts_);
  std::vector<LogRelease>().swap(entries_);
}

bool LogsIdentical(std::string_view a, std::string_view b) { return a == b; }

}  // namespace releaselog
