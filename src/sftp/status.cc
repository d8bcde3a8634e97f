/*
 * Takes the code and message out of a status reply's body and words them for the operator, with a
 * table lookup for the code's protocol name.
 */
#include "sftp/status.h"

#include <iterator>

#include "sftp/protocol.h"
#include "lib/quote.h"
#include "sftp/wire.h"

namespace sftp {

std::string_view StatusName(uint32_t code) {
  // Indexed by the code, SSH_FX_OK (0) to SSH_FX_OP_UNSUPPORTED (8).
  static constexpr std::string_view kNames[] = {"SSH_FX_OK",
                                                "SSH_FX_EOF",
                                                "SSH_FX_NO_SUCH_FILE",
                                                "SSH_FX_PERMISSION_DENIED",
                                                "SSH_FX_FAILURE",
                                                "SSH_FX_BAD_MESSAGE",
                                                "SSH_FX_NO_CONNECTION",
                                                "SSH_FX_CONNECTION_LOST",
                                                "SSH_FX_OP_UNSUPPORTED"};
  // Ties the table to the protocol constant: with 8 as the last code it needs nine names, and a
  // missing or extra one fails the build.
  static_assert(std::size(kNames) == kFxOpUnsupported + 1);
  return code < std::size(kNames) ? kNames[code] : "unknown";
}

bool ParseStatusBody(std::string_view body, uint32_t* code, std::string_view* message) {
  BodyParser parser(body);
  if (!parser.GetU32(code)) return false;
  *message = {};
  // Only a body that ends right after the code passes without a message; a partial length or a cut
  // message still fails. Bytes after the message are not looked at.
  if (parser.remaining() == 0) return true;
  return parser.GetString(message);
}

std::string StatusText(uint32_t code, std::string_view message) {
  // For these two codes the server's own message is dropped.
  if (code == kFxNoSuchFile) return "file does not exist";
  if (code == kFxPermissionDenied) return "permission denied";
  std::string text = "sftp: " + lib::QuoteGo(message) + " (";
  text += StatusName(code);
  text += ")";
  return text;
}

}  // namespace sftp
