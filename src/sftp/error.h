// An Error is what a failed operation of the SFTP client ends with: the kind of failure, the
// status code when the server refused the request, and the text the operator reads. Callers decide
// on the kind (IsNotFound(), IsConnectionLost(), ...) and only show the text, which each level may
// prefix with its own context. A default-constructed Error stands for no failure.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "sftp/protocol.h"

namespace sftp {

// The text of every request made after the session has found its connection broken.
inline constexpr char kConnectionLost[] = "connection lost";

class Error {
 public:
  enum class Kind {
    kNone,
    // The server answered with SSH_FXP_STATUS and a code other than OK; the session stays usable.
    kRefused,
    // The channel failed or ended, or the session had already broken; nothing more is sent.
    kConnectionLost,
    // The server sent a reply that cannot be understood; the session is broken.
    kBadReply,
    // The client refused the operation itself (the session is closed or not initialised, a write
    // is above the limit, a tree is too deep); the session stays as it was.
    kLocal,
    // A file read holds more bytes than the caller allowed; the session stays usable.
    kTooLarge,
  };

  Error() = default;

  // A refusal with the SSH_FXP_STATUS code `code` (not OK), shown as `text`.
  static Error Refused(uint32_t code, std::string text) {
    return Error(Kind::kRefused, code, std::move(text));
  }
  static Error ConnectionLost(std::string text = kConnectionLost) {
    return Error(Kind::kConnectionLost, 0, std::move(text));
  }
  static Error BadReply(std::string text) { return Error(Kind::kBadReply, 0, std::move(text)); }
  static Error Local(std::string text) { return Error(Kind::kLocal, 0, std::move(text)); }
  // "the file is larger than <max_bytes> bytes".
  static Error TooLarge(uint64_t max_bytes) {
    return Error(
        Kind::kTooLarge, 0,
        std::string("the file is larger than ").append(std::to_string(max_bytes)).append(" bytes"));
  }

  bool ok() const { return kind_ == Kind::kNone; }
  Kind kind() const { return kind_; }
  // The status code of a refusal; 0 (SSH_FX_OK) for every other kind.
  uint32_t status() const { return status_; }
  bool IsRefused() const { return kind_ == Kind::kRefused; }
  bool IsNotFound() const { return IsRefused() && status_ == kFxNoSuchFile; }
  bool IsPermissionDenied() const { return IsRefused() && status_ == kFxPermissionDenied; }
  bool IsConnectionLost() const { return kind_ == Kind::kConnectionLost; }
  bool IsBadReply() const { return kind_ == Kind::kBadReply; }
  bool IsLocal() const { return kind_ == Kind::kLocal; }
  bool IsTooLarge() const { return kind_ == Kind::kTooLarge; }
  // What the operator reads; empty for no failure.
  const std::string& text() const { return text_; }

 private:
  Error(Kind kind, uint32_t status, std::string text)
      : kind_(kind), status_(status), text_(std::move(text)) {}

  Kind kind_ = Kind::kNone;
  uint32_t status_ = 0;
  std::string text_;
};

}  // namespace sftp
