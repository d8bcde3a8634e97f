#include "ssh/public_key.h"

#include <cstdint>

#include "lib/ascii.h"

namespace ssh {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The largest number of bytes in a key's number, plus one for a leading zero.
constexpr size_t kMaxNumberBytes = 16384 / 8;
constexpr size_t kMinRsaBits = 1024;
constexpr size_t kEd25519KeyBytes = 32;

enum class Kind { kEd25519, kEd25519Sk, kEcdsa, kEcdsaSk, kRsa, kDsa };

// What a key type name stands for. Names that differ only in the signature algorithm
// ("rsa-sha2-256") stand for the same key.
struct KeyType {
  const char* name;
  const char* short_name;  // also accepted, in any case, as the type inside a blob
  Kind kind;
  bool cert;
  int curve_bytes;  // ECDSA: bytes of one coordinate
  const char* curve;
};

constexpr KeyType kKeyTypes[] = {
    {"ssh-ed25519", "ED25519", Kind::kEd25519, false, 0, nullptr},
    {"ssh-ed25519-cert-v01@openssh.com", nullptr, Kind::kEd25519, true, 0, nullptr},
    {"sk-ssh-ed25519@openssh.com", "ED25519-SK", Kind::kEd25519Sk, false, 0, nullptr},
    {"sk-ssh-ed25519-cert-v01@openssh.com", nullptr, Kind::kEd25519Sk, true, 0, nullptr},
    {"ecdsa-sha2-nistp256", "ECDSA", Kind::kEcdsa, false, 32, "nistp256"},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", nullptr, Kind::kEcdsa, true, 32, "nistp256"},
    {"ecdsa-sha2-nistp384", "ECDSA", Kind::kEcdsa, false, 48, "nistp384"},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", nullptr, Kind::kEcdsa, true, 48, "nistp384"},
    {"ecdsa-sha2-nistp521", "ECDSA", Kind::kEcdsa, false, 66, "nistp521"},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", nullptr, Kind::kEcdsa, true, 66, "nistp521"},
    {"sk-ecdsa-sha2-nistp256@openssh.com", "ECDSA-SK", Kind::kEcdsaSk, false, 32, "nistp256"},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", nullptr, Kind::kEcdsaSk, true, 32, "nistp256"},
    {"webauthn-sk-ecdsa-sha2-nistp256@openssh.com", "ECDSA-SK", Kind::kEcdsaSk, false, 32,
     "nistp256"},
    {"ssh-dss", "DSA", Kind::kDsa, false, 0, nullptr},
    {"ssh-dss-cert-v01@openssh.com", nullptr, Kind::kDsa, true, 0, nullptr},
    {"ssh-rsa", "RSA", Kind::kRsa, false, 0, nullptr},
    {"ssh-rsa-cert-v01@openssh.com", nullptr, Kind::kRsa, true, 0, nullptr},
    {"rsa-sha2-256", "RSA", Kind::kRsa, false, 0, nullptr},
    {"rsa-sha2-256-cert-v01@openssh.com", nullptr, Kind::kRsa, true, 0, nullptr},
    {"rsa-sha2-512", "RSA", Kind::kRsa, false, 0, nullptr},
    {"rsa-sha2-512-cert-v01@openssh.com", nullptr, Kind::kRsa, true, 0, nullptr},
};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The type a known_hosts line names: its exact name only.
const KeyType* lineType(std::string_view name) {
  for (const KeyType& t : kKeyTypes) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// The type named inside a blob: the exact name, or a plain key's short name in any case. For an
// ECDSA blob the exact name is needed, since it gives the curve.
const KeyType* blobType(std::string_view name) {
  for (const KeyType& t : kKeyTypes) {
    if (name == t.name) return &t;
    if (!t.cert && t.short_name != nullptr && lib::EqualsIgnoringAsciiCase(name, t.short_name)) {
      return t.kind == Kind::kEcdsa || t.kind == Kind::kEcdsaSk ? nullptr : &t;
    }
  }
  return nullptr;
}

// Reads the fields of a wire blob in order; every read fails once the blob is exhausted.
class BlobReader {
 public:
  explicit BlobReader(std::string_view blob) : rest_(blob) {}

  bool String(std::string_view* out) {
    if (rest_.size() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(rest_.data());
    const uint64_t size =
        (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | uint64_t{p[3]};
    if (size > rest_.size() - 4) return false;
    *out = rest_.substr(4, size);
    rest_.remove_prefix(4 + size);
    return true;
  }

  // A string that holds no zero byte, as names and applications must.
  bool Text(std::string_view* out) {
    return String(out) && out->find('\0') == std::string_view::npos;
  }

  // A non-negative number, without its leading zero bytes.
  bool Number(std::string_view* out) {
    std::string_view n;
    if (!String(&n)) return false;
    if (!n.empty() && (static_cast<unsigned char>(n[0]) & 0x80) != 0) return false;
    if (n.size() > kMaxNumberBytes + 1 || (n.size() == kMaxNumberBytes + 1 && n[0] != 0)) {
      return false;
    }
    while (!n.empty() && n[0] == 0) n.remove_prefix(1);
    *out = n;
    return true;
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

void putString(std::string_view s, std::string* out) {
  const auto size = static_cast<uint32_t>(s.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    out->push_back(static_cast<char>((size >> shift) & 0xff));
  }
  out->append(s);
}

void putNumber(std::string_view n, std::string* out) {
  if (!n.empty() && (static_cast<unsigned char>(n[0]) & 0x80) != 0) {
    // A leading zero keeps the number positive. Appended, not "literal" + string: GCC 12.2 at -O3
    // takes that for an overlapping copy (GCC bug 105651).
    std::string padded(1, '\0');
    padded.append(n);
    putString(padded, out);
  } else {
    putString(n, out);
  }
}

size_t bitLength(std::string_view n) {
  if (n.empty()) return 0;
  size_t bits = (n.size() - 1) * 8;
  for (auto top = static_cast<unsigned char>(n[0]); top != 0; top >>= 1) ++bits;
  return bits;
}

// An ECDSA point, which OpenSSH takes only uncompressed: 0x04 and both coordinates.
bool readPoint(BlobReader* in, const KeyType& type, std::string_view* point) {
  return in->String(point) && point->size() == 1 + 2 * static_cast<size_t>(type.curve_bytes) &&
         (*point)[0] == 4;
}

// Reads the fields that follow the type name of a plain key and writes them in canonical form.
bool readPlainKey(BlobReader* in, const KeyType& type, std::string* out) {
  std::string_view a, b, c, d;
  switch (type.kind) {
    case Kind::kEd25519:
      if (!in->String(&a) || a.size() != kEd25519KeyBytes) return false;
      putString("ssh-ed25519", out);
      putString(a, out);
      return true;
    case Kind::kEd25519Sk:
      if (!in->String(&a) || a.size() != kEd25519KeyBytes || !in->Text(&b)) return false;
      putString("sk-ssh-ed25519@openssh.com", out);
      putString(a, out);
      putString(b, out);
      return true;
    case Kind::kEcdsa:
    case Kind::kEcdsaSk:
      if (!in->Text(&a) || a != type.curve || !readPoint(in, type, &b)) return false;
      if (type.kind == Kind::kEcdsaSk && !in->Text(&c)) return false;
      putString(type.kind == Kind::kEcdsa ? std::string("ecdsa-sha2-") + type.curve
                                          : std::string("sk-ecdsa-sha2-nistp256@openssh.com"),
                out);
      putString(a, out);
      putString(b, out);
      if (type.kind == Kind::kEcdsaSk) putString(c, out);
      return true;
    case Kind::kRsa:
      if (!in->Number(&a) || !in->Number(&b) || bitLength(b) < kMinRsaBits) return false;
      putString("ssh-rsa", out);
      putNumber(a, out);
      putNumber(b, out);
      return true;
    case Kind::kDsa:
      if (!in->Number(&a) || !in->Number(&b) || !in->Number(&c) || !in->Number(&d)) return false;
      putString("ssh-dss", out);
      for (std::string_view n : {a, b, c, d}) putNumber(n, out);
      return true;
  }
  return false;
}

}  // namespace

bool DecodeBase64(std::string_view text, std::string* out) {
  out->clear();
  int state = 0;  // sextets of the current group seen so far
  unsigned int pending = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (isSpace(ch)) continue;
    if (ch == '=') break;
    const char* pos = ch == '\0' ? nullptr : std::char_traits<char>::find(kBase64Alphabet, 64, ch);
    if (pos == nullptr) return false;
    const auto value = static_cast<unsigned int>(pos - kBase64Alphabet);
    switch (state) {
      case 0:
        pending = value << 2;
        break;
      case 1:
        out->push_back(static_cast<char>(pending | (value >> 4)));
        pending = (value & 0x0f) << 4;
        break;
      case 2:
        out->push_back(static_cast<char>(pending | (value >> 2)));
        pending = (value & 0x03) << 6;
        break;
      case 3:
        out->push_back(static_cast<char>(pending | value));
        pending = 0;
        break;
    }
    state = (state + 1) % 4;
  }
  if (i == text.size()) return state == 0;
  // Padding: one "=" after three sextets, two after two; then only white space, and the bits
  // of the unfinished byte must be zero.
  if (state < 2) return false;
  ++i;
  if (state == 2) {
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i == text.size() || text[i] != '=') return false;
    ++i;
  }
  for (; i < text.size(); ++i) {
    if (!isSpace(text[i])) return false;
  }
  return (pending & 0xff) == 0;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kBase64Alphabet[(group >> 18) & 0x3f]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3f]);
    out.push_back(i + 1 < bytes.size() ? kBase64Alphabet[(group >> 6) & 0x3f] : '=');
    out.push_back(i + 2 < bytes.size() ? kBase64Alphabet[group & 0x3f] : '=');
  }
  return out;
}

bool CanonicalPublicKey(std::string_view type_name, std::string_view blob, std::string* canonical) {
  const KeyType* named = lineType(type_name);
  if (named == nullptr) return false;
  BlobReader in(blob);
  std::string_view inner_name;
  if (!in.Text(&inner_name)) return false;
  const KeyType* inner = blobType(inner_name);
  if (inner == nullptr || inner->kind != named->kind || inner->cert != named->cert ||
      (inner->curve != nullptr && std::string_view(named->curve) != inner->curve)) {
    return false;
  }
  canonical->clear();
  if (inner->cert) {
    // A certificate never equals a plain key; it is compared as it was written.
    canonical->assign(blob);
    return true;
  }
  return readPlainKey(&in, *inner, canonical) && in.AtEnd();
}

bool CanonicalWireKey(std::string_view blob, std::string* canonical) {
  BlobReader in(blob);
  std::string_view name;
  return in.Text(&name) && CanonicalPublicKey(name, blob, canonical);
}

}  // namespace ssh
