// The settings of one run, filled once from the configuration file and only read afterwards, and
// the description of a stop that ends the run early.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace deploy {

inline constexpr char kConfigFileName[] = "sftpConfig.json";

// Joins a JSON reader's error and the reason a file could not be read whole, on a stop's error
// line: "<reader's error>; reading it failed: <reason>".
inline constexpr char kReadingFailed[] = "; reading it failed: ";

struct RunSettings {
  std::string wd;                // directory of the executable
  std::string localReleasePath;  // the release directory
  std::string host;
  int64_t port = 22;  // 22 only fills the configuration template
  std::string user;
  std::string password;        // with a private key, its passphrase ("" for none)
  std::string privateKeyFile;  // the key that logs in; "" logs in with the password
  std::string remoteDir;       // "" or the remote directory followed by "/"
  int requestsInFlight = 1;    // requests kept outstanding; 1 waits for each answer
  int channels = 1;            // SFTP sessions on the one connection that carry the upload's files
  bool deleteRemoved = false;  // a synchronisation removes what the new release log dropped
  bool compression = false;    // the SSH connection asks for compression where the server has it
  bool batchMode = false;        // no question, no wait for Enter; the exit status tells
  bool allowFullUpload = false;  // batch mode may upload everything
  std::string hostKeyFingerprint;  // "SHA256:..." that replaces known_hosts; "" for none
  bool preview = false;            // says what the run would do and changes nothing
  bool checkReleaseLog = false;    // compares the release with its log before connecting
};

// An early end of the run: the message of the stop screen and, where there is one, the error
// shown beneath it.
struct Stop {
  std::string message;
  std::optional<std::string> error;
};

}  // namespace deploy
