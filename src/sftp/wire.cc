/*
 * Writes packets and reads their fields in big-endian order. Start notes where the packet begins,
 * the Put functions append to it, and Finish goes back to fill in the length, so the three must
 * run in that order.
 */
#include "sftp/wire.h"

namespace sftp {
namespace {

void storeU32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

}  // namespace

void PacketBuilder::Start(uint8_t type) {
  // Kept as an offset, not a pointer, because later appends may move the buffer.
  start_ = buf_->size();
  buf_->append(4, '\0');
  buf_->push_back(static_cast<char>(type));
}

void PacketBuilder::PutU32(uint32_t v) {
  char b[4];
  storeU32(b, v);
  buf_->append(b, 4);
}

void PacketBuilder::PutU64(uint64_t v) {
  char b[8];
  storeU32(b, static_cast<uint32_t>(v >> 32));
  storeU32(b + 4, static_cast<uint32_t>(v));
  buf_->append(b, 8);
}

void PacketBuilder::PutString(std::string_view s) {
  PutU32(static_cast<uint32_t>(s.size()));
  buf_->append(s);
}

void PacketBuilder::Finish() {
  // The length does not count its own four bytes: a type byte and one PutU32 give 5.
  storeU32(buf_->data() + start_, static_cast<uint32_t>(buf_->size() - start_ - 4));
}

bool BodyParser::GetU32(uint32_t* v) {
  if (rest_.size() < 4) return false;
  *v = LoadU32(rest_.data());
  rest_.remove_prefix(4);
  return true;
}

bool BodyParser::GetU64(uint64_t* v) {
  if (rest_.size() < 8) return false;
  *v = (uint64_t{LoadU32(rest_.data())} << 32) | LoadU32(rest_.data() + 4);
  rest_.remove_prefix(8);
  return true;
}

bool BodyParser::GetString(std::string_view* s) {
  if (rest_.size() < 4) return false;
  uint32_t n = LoadU32(rest_.data());
  // Subtracting from the size, known to be at least 4, cannot wrap as adding 4 to a huge n could.
  if (rest_.size() - 4 < n) return false;
  *s = rest_.substr(4, n);
  rest_.remove_prefix(4 + size_t{n});
  return true;
}

}  // namespace sftp
