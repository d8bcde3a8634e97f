// The texts with which a request ends when the server refuses it (an SSH_FXP_STATUS reply other
// than OK). The operator reads them in the failure list, so they stay short and fixed in form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sftp {

// The text for a status reply other than OK: "file does not exist" (2), "permission denied" (3),
// and for every other code `sftp: "<message>" (<name>)` with the server's message quoted as
// QuoteGo does and the name from StatusName.
std::string StatusText(uint32_t code, std::string_view message);

// Reads the body of an SSH_FXP_STATUS reply (after the request id) into *code and *message, a
// view into `body`. Returns false when it is cut short. A body that ends after the code, as some
// servers send it, has an empty message.
bool ParseStatusBody(std::string_view body, uint32_t* code, std::string_view* message);

// The name of a status code of protocol version 3 (0 to 8) as the protocol spells it, such as
// "SSH_FX_FAILURE"; "unknown" for the codes that later versions added and some servers send.
std::string_view StatusName(uint32_t code);

}  // namespace sftp
