// The byte forms of the protocol: a packet is a big-endian 32-bit length, a type byte and a body
// of 32-bit and 64-bit numbers and length-prefixed strings. PacketBuilder writes packets into a
// caller's buffer; BodyParser reads the fields of a received body without copying.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sftp {

// Appends one packet to the end of *buf. Start() writes a placeholder length and the type byte,
// the Put functions append fields, and Finish() fills in the length. Several packets may be built
// one after another into the same buffer.
class PacketBuilder {
 public:
  explicit PacketBuilder(std::string* buf) : buf_(buf) {}

  void Start(uint8_t type);
  void PutU32(uint32_t v);
  void PutU64(uint64_t v);
  void PutString(std::string_view s);
  void Finish();

 private:
  std::string* buf_;
  size_t start_ = 0;
};

// Reads fields from the front of a packet body. Each Get returns false, consuming nothing, when
// the body has too few bytes left for the field. Strings are views into the body.
class BodyParser {
 public:
  explicit BodyParser(std::string_view body) : rest_(body) {}

  bool GetU32(uint32_t* v);
  bool GetU64(uint64_t* v);
  bool GetString(std::string_view* s);
  size_t remaining() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

// Reads a big-endian 32-bit number from the first four bytes at p.
inline uint32_t LoadU32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

}  // namespace sftp
