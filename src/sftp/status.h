// The texts with which a request ends when the server refuses it or the session is broken. The
// operator reads them in the failure list, so they stay short and fixed in form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sftp {

// The text of every request made after the session has found its connection broken.
inline constexpr char kConnectionLost[] = "connection lost";

// The text for a status reply other than OK: "file does not exist" (2), "permission denied" (3),
// and for every other code `sftp: "<message>" (<name>)` with the server's message quoted as
// QuoteGo does and the name from StatusName.
std::string StatusText(uint32_t code, std::string_view message);

// Reads the body of an SSH_FXP_STATUS reply (after the request id) into *code and *message, a
// view into `body`. Returns false when it is cut short. A body that ends after the code, as some
// servers send it, has an empty message.
bool ParseStatusBody(std::string_view body, uint32_t* code, std::string_view* message);

// "SSH_FX_EOF" (1) and "SSH_FX_FAILURE" to "SSH_FX_OP_UNSUPPORTED" (4 to 8); "unknown" for codes
// above 8; "SSH_FX_OK", "SSH_FX_NO_SUCH_FILE" and "SSH_FX_PERMISSION_DENIED" for 0, 2 and 3.
std::string_view StatusName(uint32_t code);

}  // namespace sftp
