// The bookkeeping of a file read in pieces that may arrive out of order and short: which bytes
// have arrived, and where the server said the file ends. Knows nothing of requests or the wire.
#pragma once

#include <cstdint>
#include <limits>
#include <map>

namespace sftp {

class ReceivedRanges {
 public:
  // Records that the bytes [offset, offset + length) arrived. Ranges may overlap, repeat, and come
  // in any order.
  void Add(uint64_t offset, uint64_t length);
  // Records that the server reported the end of the file at `offset`. When it does so more than
  // once, the smallest offset counts.
  void EndAt(uint64_t offset);

  // Every byte below contiguous() has arrived.
  uint64_t contiguous() const { return contiguous_; }
  // True once an end of the file was reported.
  bool end_known() const { return end_ != kNoEnd; }
  // True when `offset` lies below the reported end of the file, or no end was reported.
  bool BeforeEnd(uint64_t offset) const { return offset < end_; }
  // The length of the file as read: the bytes that arrived without a gap, cut at the reported end.
  // Bytes beyond that end come from a file that grew while it was read.
  uint64_t Length() const { return contiguous_ < end_ ? contiguous_ : end_; }

 private:
  static constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();

  uint64_t contiguous_ = 0;
  // The ranges that arrived beyond a gap, start to end; each starts above contiguous_.
  std::map<uint64_t, uint64_t> pieces_;
  uint64_t end_ = kNoEnd;
};

}  // namespace sftp
