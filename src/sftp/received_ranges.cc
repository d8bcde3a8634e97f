/*
 * Folds arriving ranges into one gap-free prefix and parks those beyond a gap.
 */
#include "sftp/received_ranges.h"

#include <algorithm>

namespace sftp {

void ReceivedRanges::Add(uint64_t offset, uint64_t length) {
  const uint64_t end = offset + length;
  if (offset > contiguous_) {
    uint64_t& piece_end = pieces_[offset];
    piece_end = std::max(piece_end, end);
    return;
  }
  contiguous_ = std::max(contiguous_, end);
  // A piece that only touches the prefix joins it too: with 10 to 20 parked, adding 0 to 10 gives
  // 20.
  while (!pieces_.empty() && pieces_.begin()->first <= contiguous_) {
    contiguous_ = std::max(contiguous_, pieces_.begin()->second);
    pieces_.erase(pieces_.begin());
  }
}

void ReceivedRanges::EndAt(uint64_t offset) { end_ = std::min(end_, offset); }

}  // namespace sftp
