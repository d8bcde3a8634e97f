// Logging in, with the configured password or with a private key. The "password" method is used
// wherever the server offers it; a server that takes passwords only through "keyboard-interactive"
// (PAM's usual form) gets the password as the answer to its one hidden prompt, and never to
// anything else. A key logs in by the "publickey" method alone, and then no password is sent.
#pragma once

#include <libssh/libssh.h>

#include <string>
#include <string_view>
#include <vector>

namespace ssh {

// One question of a keyboard-interactive round: its text and whether the answer is shown as it is
// typed.
struct Prompt {
  std::string text;
  bool echo = false;
};

// Whether a keyboard-interactive round may be answered with the password: a round without prompts
// (answered with none), or one hidden prompt. Otherwise returns false with *why naming the
// prompts, the server's texts quoted.
bool PasswordAnswers(const std::vector<Prompt>& prompts, std::string* why);

// The names of the methods in libssh's bit mask `methods` ("publickey", "keyboard-interactive",
// ...), joined by ", ".
std::string MethodNames(int methods);

// Why the password cannot be tried on a server that offers `methods` (libssh's bit mask), which
// hold neither "password" nor "keyboard-interactive": the methods it accepts, and where they hold
// "publickey", the words that name the setting of sftpConfig.json for a key login.
std::string NoPasswordMethodText(int methods);

// Authenticates the connected `session`, whose host key has been accepted, as `user` with
// `password`. Returns false with *err, for the operator, when the server refuses, asks for more
// than the password, offers no method the password serves, or ends the connection.
bool Authenticate(ssh_session session, const std::string& user, const std::string& password,
                  std::string* err);

// Why a key was not taken: the server refused the key with the fingerprint `fingerprint`
// ("SHA256:..."), and after that offers `methods` (libssh's bit mask).
std::string KeyRefusedText(const std::string& fingerprint, int methods);

// Authenticates the connected `session`, whose host key has been accepted, as `user` with the
// private `key`, by the "publickey" method only: the server is first asked whether it takes the
// key, and only then is the signature sent. Returns false with *err, for the operator, when the
// server takes no keys, refuses this one, asks for more than the key, or ends the connection.
bool AuthenticateWithKey(ssh_session session, const std::string& user, ssh_key key,
                         std::string* err);

}  // namespace ssh
