#include "sftp/status.h"

#include "sftp/protocol.h"
#include "sftp/quote.h"
#include "sftp/wire.h"

namespace sftp {

std::string_view StatusName(uint32_t code) {
  switch (code) {
    case kFxOk:
      return "SSH_FX_OK";
    case kFxEof:
      return "SSH_FX_EOF";
    case kFxNoSuchFile:
      return "SSH_FX_NO_SUCH_FILE";
    case kFxPermissionDenied:
      return "SSH_FX_PERMISSION_DENIED";
    case kFxFailure:
      return "SSH_FX_FAILURE";
    case kFxBadMessage:
      return "SSH_FX_BAD_MESSAGE";
    case kFxNoConnection:
      return "SSH_FX_NO_CONNECTION";
    case kFxConnectionLost:
      return "SSH_FX_CONNECTION_LOST";
    case kFxOpUnsupported:
      return "SSH_FX_OP_UNSUPPORTED";
  }
  return "unknown";
}

bool ParseStatusBody(std::string_view body, uint32_t* code, std::string_view* message) {
  BodyParser parser(body);
  if (!parser.GetU32(code)) return false;
  *message = {};
  if (parser.remaining() == 0) return true;
  return parser.GetString(message);
}

std::string StatusText(uint32_t code, std::string_view message) {
  if (code == kFxNoSuchFile) return "file does not exist";
  if (code == kFxPermissionDenied) return "permission denied";
  std::string text = "sftp: " + QuoteGo(message) + " (";
  text += StatusName(code);
  text += ")";
  return text;
}

}  // namespace sftp
