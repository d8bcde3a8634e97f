// Public keys as they appear in known_hosts lines: base64 text, and the SSH wire blob it encodes.
// Two keys are the same key when their canonical blobs are equal, whatever spelling each line
// used for the key type or for the numbers in it.
#pragma once

#include <string>
#include <string_view>

namespace ssh {

// Decodes base64 as OpenSSH reads it in known_hosts: white space anywhere is skipped, the text
// must end on a whole group or with correct "=" padding, and unused bits must be zero. Returns
// false, *out unspecified, for any other text.
bool DecodeBase64(std::string_view text, std::string* out);

// Standard base64 with "=" padding.
std::string EncodeBase64(std::string_view bytes);

// Sets *canonical to the canonical wire blob of a public key whose known_hosts type name is
// `type_name` and whose blob is `blob`, and returns true when OpenSSH would read that pair as a
// key: a known type name, a blob of the same key type (and the same curve) whose fields are
// complete, of valid sizes and followed by nothing. Certificates are kept as given.
bool CanonicalPublicKey(std::string_view type_name, std::string_view blob, std::string* canonical);

// As CanonicalPublicKey, for a blob as a server sends it, whose own type name stands for the key
// type.
bool CanonicalWireKey(std::string_view blob, std::string* canonical);

}  // namespace ssh
