// The byte stream that carries an SFTP session: in the program an SSH channel running the "sftp"
// subsystem, in tests an in-memory fake server. The client knows nothing else of the transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sftp {

class Channel {
 public:
  virtual ~Channel() = default;
  // Sends all of `data`, blocking as needed. Returns false with *err when that cannot be done.
  virtual bool Write(std::string_view data, std::string* err) = 0;
  // The bytes that Write() takes now without waiting for the server to make room (an SSH
  // channel's remote window, which the server widens as it consumes what it received). A stream
  // that sets no limit, as the in-memory ones do, returns SIZE_MAX.
  virtual size_t SendWindow() const { return SIZE_MAX; }
  // Blocks until bytes arrive and copies at most `size` of them to `buf`. Returns the number of
  // bytes (above 0), 0 when the server has ended the stream, or -1 with *err on an error.
  virtual long Read(char* buf, size_t size, std::string* err) = 0;
  // True when Read() returns at once: bytes have arrived, or the stream ended or broke. It may
  // take in what the transport has received meanwhile, without waiting. An in-memory stream,
  // whose replies are made as the requests arrive, always has them.
  virtual bool InputReady() { return true; }
  // Ends the input towards the server; the server then ends the session.
  virtual void SendEof() = 0;
  // Waits until the server has ended the session, at most `timeout_ms` milliseconds.
  virtual void WaitClosed(int timeout_ms) = 0;
};

}  // namespace sftp
