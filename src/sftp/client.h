// An SFTP version 3 client over a Channel. Its waiting form makes one request at a time and waits
// for its reply before the next (ReadAll keeps several read requests in flight); its queued form
// (Queue*, Flush, NextCompletion) leaves the caller to keep several requests on the wire. A failed
// request leaves the session usable, except when the connection broke or the server sent a reply
// that cannot be understood: the session is then broken, every later request fails with "connection
// lost" and nothing more is sent. Every operation returns false with *err set on failure; its kind
// says which of these happened (see Error).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sftp/attributes.h"
#include "sftp/channel.h"
#include "sftp/error.h"
#include "sftp/packet_reader.h"
#include "sftp/protocol.h"
#include "sftp/wire.h"

namespace sftp {

class Client {
 public:
  // `channel` is not owned and must outlive the client. Nothing is sent before Init().
  explicit Client(Channel* channel);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends SSH_FXP_INIT for version 3 and waits for the server's version reply, which must state
  // version 3. Must succeed before any other request; on failure the session is broken.
  bool Init(Error* err);
  // Sends SSH_FXP_INIT alone, so that several sessions start in one round trip: Init() then only
  // waits for the version reply. False, and the session broken, when it cannot be sent.
  bool StartInit(Error* err);

  // Opens `path` for reading (open flag READ alone, no attributes) and sets *handle.
  bool OpenRead(const std::string& path, std::string* handle, Error* err);
  // Reads the open file from offset 0 to its end into *out, with up to 64 read requests of at most
  // 32768 bytes in flight. On failure *out holds the bytes from the start of the file up to the
  // first byte that did not arrive. A file longer than `max_bytes` is read no further: a TooLarge
  // error, with its first `max_bytes` bytes at most in *out, which never holds more.
  bool ReadAll(const std::string& handle, std::string* out, Error* err,
               uint64_t max_bytes = UINT64_MAX);
  // Reads the open file as ReadAll does and compares it with `expected` as the data arrives,
  // keeping none of it: *same tells whether the file holds exactly `expected`. The reads stop at
  // the first difference, and ask for no more than one request beyond `expected`'s length.
  bool ReadAllMatches(const std::string& handle, std::string_view expected, bool* same, Error* err);
  // With this on, ReadAll and ReadAllMatches send an FSTAT with their first reads. A reply short
  // of its length then ends the file where the size says the file ends, instead of a read of the
  // rest that only the end of file answers: a file smaller than one read costs one round trip,
  // not two. Off, the reads are those one request at a time always sent.
  void set_size_with_reads(bool on) { size_with_reads_ = on; }
  // Opens `path` for writing with the flags READ, WRITE, CREAT and TRUNC and no attributes, so a
  // new file gets the server's default permissions, and sets *handle.
  bool Create(const std::string& path, std::string* handle, Error* err);
  // Opens `path` for writing with the flags READ, WRITE and CREAT and no attributes: a missing
  // file is made, and what an existing one holds stays until it is written over.
  bool Overwrite(const std::string& path, std::string* handle, Error* err);
  // Writes `data`, at most 32768 bytes, at `offset` as one request and waits for its status.
  // Larger data is refused with an error and nothing is sent. `while_waiting`, when given, runs
  // once the request has been sent and before its answer is read, so that local work overlaps
  // the round trip; it runs also when the answer then reports a failure.
  bool Write(const std::string& handle, uint64_t offset, std::string_view data, Error* err,
             const std::function<void()>& while_waiting = nullptr);
  // Closes a file or directory handle.
  bool CloseHandle(const std::string& handle, Error* err);

  // Makes the one directory `path` with no attributes; a missing parent is not made.
  bool Mkdir(const std::string& path, Error* err);
  // Reads the attributes of `path`, following symbolic links.
  bool Stat(const std::string& path, Attributes* attrs, Error* err);
  // Reads the attributes of `path` itself: a symbolic link is reported as a link, not followed.
  bool Lstat(const std::string& path, Attributes* attrs, Error* err);
  // Moves `old_path` to `new_path` (SSH_FXP_RENAME). Servers of version 3 commonly refuse it when
  // `new_path` exists.
  bool Rename(const std::string& old_path, const std::string& new_path, Error* err);
  // Moves `old_path` over `new_path` in one step, replacing a file there, with the
  // posix-rename@openssh.com extended request. Only for servers that announce the extension.
  bool PosixRename(const std::string& old_path, const std::string& new_path, Error* err);
  // True when the server's version reply announced the extension `name`.
  bool HasExtension(std::string_view name) const;
  // The server's limits (limits@openssh.com); a field is 0 where the server sets none. Only for
  // servers that announce the extension.
  struct Limits {
    uint64_t max_packet_length = 0;
    uint64_t max_read_length = 0;
    uint64_t max_write_length = 0;
    uint64_t max_open_handles = 0;
  };
  bool GetLimits(Limits* limits, Error* err);
  // Opens the directory `path` for listing and sets *handle.
  bool OpenDir(const std::string& path, std::string* handle, Error* err);
  // Reads the next part of a listing and appends its entries to *entries. At the end of the
  // listing sets *eof, appends nothing and returns true.
  bool ReadDir(const std::string& handle, std::vector<DirEntry>* entries, bool* eof, Error* err);
  // Lists `path` completely in the server's order, "." and ".." included: OpenDir, ReadDir until
  // the end, CloseHandle. The outcome of the close is not examined.
  bool ListDir(const std::string& path, std::vector<DirEntry>* entries, Error* err);
  // Removes the file `path` (SSH_FXP_REMOVE).
  bool Remove(const std::string& path, Error* err);
  // Removes the empty directory `path` (SSH_FXP_RMDIR). A whole tree: RemoveTree (remove_tree.h).
  bool Rmdir(const std::string& path, Error* err);

  // Requests on the wire together, for callers that keep several outstanding. Each Queue* call
  // appends one request to the send buffer and returns its id (the same request as the waiting
  // form of the same name sends); Flush() sends what is queued, and NextCompletion() reads the
  // answers in the order the server sends them, which SFTP leaves free. Every queued request gets
  // exactly one answer. Once the session breaks (a queued request after it included), the requests
  // still outstanding are answered in the order they were queued, each with "connection lost",
  // except the one whose reply could not be understood, which gets that error. No waiting request
  // may be made while queued ones are outstanding: it fails as a local error and sends nothing.
  // Each request carries the caller's `tag`, handed back with its answer, so that no caller keeps
  // a table of ids of its own.
  struct Completion {
    uint32_t id = 0;
    uint64_t tag = 0;
    Error error;         // ok() when the request succeeded
    std::string handle;  // the handle an open returned
    Attributes attrs;    // the attributes a stat returned
  };
  uint32_t QueueCreate(const std::string& path, uint64_t tag = 0);
  // As QueueCreate, with the permissions attribute `permissions` (the bits below 07777), which
  // the server gives a file that it makes.
  uint32_t QueueCreateWithPermissions(const std::string& path, uint32_t permissions, uint64_t tag = 0);
  uint32_t QueueOverwrite(const std::string& path, uint64_t tag = 0);
  // `data` must hold at most 32768 bytes; a larger block is answered with a local error.
  uint32_t QueueWrite(const std::string& handle, uint64_t offset, std::string_view data, uint64_t tag = 0);
  uint32_t QueueClose(const std::string& handle, uint64_t tag = 0);
  uint32_t QueueMkdir(const std::string& path, uint64_t tag = 0);
  uint32_t QueueStat(const std::string& path, uint64_t tag = 0);
  uint32_t QueueLstat(const std::string& path, uint64_t tag = 0);
  uint32_t QueueRemove(const std::string& path, uint64_t tag = 0);
  uint32_t QueueRmdir(const std::string& path, uint64_t tag = 0);
  uint32_t QueuePosixRename(const std::string& old_path, const std::string& new_path, uint64_t tag = 0);
  // As OpenRead and Rename.
  uint32_t QueueOpenRead(const std::string& path, uint64_t tag = 0);
  uint32_t QueueRename(const std::string& old_path, const std::string& new_path, uint64_t tag = 0);
  // Sends every queued request in one write of the channel; false with *err when the session
  // broke (the outstanding requests are then answered as above).
  bool Flush(Error* err);
  // The bytes the channel takes now without waiting (Channel::SendWindow) less those queued and
  // not yet sent: a caller that queues no more than this never waits in Flush() for the server
  // to make room, and may read answers instead.
  size_t SendRoom() const;
  // Sends what is still queued, then waits for the next answer into *done. False, with nothing
  // set, when no request is outstanding.
  bool NextCompletion(Completion* done);
  // The queued requests not yet answered.
  size_t outstanding() const { return queued_.size(); }
  // True when NextCompletion() would not wait for the server: an answer is buffered or has
  // arrived on the channel (Channel::InputReady), or the session ended. False with nothing
  // outstanding, or with requests queued and not yet flushed.
  bool AnswerReady();

  // Ends the session: sends the end of input and waits up to five seconds for the server to end
  // it. Errors are ignored; a second call does nothing. Requests made afterwards, and queued ones
  // not yet answered, fail with kSessionClosed.
  void Close();
  static constexpr char kSessionClosed[] = "sftp: the session is closed";

  // True once the connection broke or a reply could not be understood.
  bool broken() const { return broken_; }
  // What broke the session, in more detail than "connection lost"; empty while it is not broken.
  const std::string& broken_reason() const { return broken_reason_; }

 private:
  struct Reply {
    uint8_t type = 0;
    std::string_view body;  // after the request id
  };
  struct ReadRequest {
    uint32_t id;
    uint64_t offset;
    uint32_t length;
  };
  // What a reply to a request answered with one packet type or SSH_FXP_STATUS turned out to be.
  enum class Answer { kWanted, kEndOfFile, kFailed };
  using Fields = std::function<void(PacketBuilder*)>;

  bool usable(Error* err) const;
  // Takes the server's version reply: version 3 and its extension pairs, kept in extensions_.
  bool acceptVersion(const Packet& packet, Error* err);
  // Starts a request packet of `type` in send_buf_ with a fresh id; returns the builder.
  PacketBuilder begin(uint8_t type, uint32_t* id);
  // Sends a request of `type` whose fields after the request id `fields` puts, runs
  // `while_waiting` when given, and reads its reply into *reply, which views reader_'s buffer
  // until the next read.
  bool request(uint8_t type, const Fields& fields, Reply* reply, Error* err,
               const std::function<void()>& while_waiting = nullptr);
  // As above, for a request whose fields are `strings`.
  bool request(uint8_t type, std::initializer_list<std::string_view> strings, Reply* reply,
               Error* err);
  // As request, for a request whose only answer is a status: true for SSH_FX_OK.
  bool requestStatus(uint8_t type, const Fields& fields, Error* err,
                     const std::function<void()>& while_waiting = nullptr);
  bool requestStatus(uint8_t type, std::initializer_list<std::string_view> strings, Error* err);
  // Sends send_buf_, runs `while_waiting` when given, and reads the reply to request `id`.
  bool roundTrip(uint8_t request_type, uint32_t id, Reply* reply, Error* err,
                 const std::function<void()>& while_waiting = nullptr);
  bool flush(Error* err);
  // Reads the next packet, the version reply to SSH_FXP_INIT as every other reply, into *packet,
  // which views reader_'s buffer until the next read. A stream that ends or fails, or a packet of
  // impossible length, breaks the session.
  bool nextPacket(uint8_t request_type, Packet* packet, Error* err);
  // Reads the next packet and splits off its request id; marks the session broken on failure.
  bool readReply(uint8_t request_type, Reply* reply, uint32_t* id, Error* err);
  // Judges a reply to `request_type` that should be of type `want` or SSH_FXP_STATUS. kWanted for
  // a reply of type `want`, whose body is the caller's to read, or, when `want` is SSH_FXP_STATUS,
  // for status OK. kEndOfFile for status EOF when `eof_ends` is set. Any other status is a refusal
  // in *err; status OK where `want` was expected (`ok_detail` says what it was instead) and any
  // other packet type are bad replies. The latter two break the session.
  Answer expectReply(uint8_t request_type, const Reply& reply, uint8_t want, bool eof_ends,
                     const char* ok_detail, Error* err);
  // `request_id` is the queued request's id; the waiting form passes kWaitingRequest.
  bool expectHandle(uint8_t request_type, const Reply& reply, std::string* handle, Error* err,
                    uint32_t request_id = kWaitingRequest);
  static constexpr uint32_t kWaitingRequest = UINT32_MAX;
  // STAT or LSTAT: an SSH_FXP_ATTRS reply fills *attrs.
  bool attrsRequest(uint8_t type, const std::string& path, Attributes* attrs, Error* err);
  bool open(const std::string& path, uint32_t pflags, std::string* handle, Error* err);

  // What the waiting and the queued form of a request share: its flags, its fields after the
  // request id (the arguments must outlive the request), and the refusal of a write too large.
  static constexpr uint32_t kCreateFlags = kFxfRead | kFxfWrite | kFxfCreat | kFxfTrunc;
  static constexpr uint32_t kOverwriteFlags = kFxfRead | kFxfWrite | kFxfCreat;
  // `permissions`, when given, is sent as the permissions attribute; else the attribute set is
  // empty and the server's defaults apply.
  static Fields openFields(const std::string& path, uint32_t pflags,
                           std::optional<uint32_t> permissions = std::nullopt);
  static Fields writeFields(const std::string& handle, uint64_t offset, std::string_view data);
  static Fields mkdirFields(const std::string& path);
  // A local error for a write of `size` bytes beyond kMaxDataPerRequest; ok() within it.
  static Error writeTooLarge(size_t size);
  // Marks the session broken with `error` in *err; `reason` is kept for broken_reason().
  bool fail(Error error, std::string reason, Error* err);
  bool badReply(uint8_t request_type, const std::string& detail, Error* err);

  // The steps of ReadAll (read_all.cc), over the state of one read.
  struct ReadState;
  // Queues a read of `length` bytes at `offset` in send_buf_, unsent.
  void queueRead(ReadState* s, uint64_t offset, uint32_t length);
  // Fills the window with reads of the next blocks and sends every queued read in one write.
  bool sendReads(ReadState* s, Error* err);
  // Reads the next reply and takes its request, which must have been sent, off the window.
  bool nextReadReply(ReadState* s, ReadRequest* req, Reply* reply, Error* err);
  // Takes the reply to `req`: data, the end of the file, or a refusal kept in the state. False
  // when the session broke.
  bool acceptRead(ReadState* s, const ReadRequest& req, const Reply& reply, Error* err);
  // Places the data of an SSH_FXP_DATA body and asks again for what a short reply left out.
  bool placeData(ReadState* s, const ReadRequest& req, std::string_view body, Error* err);
  // Sends and receives until the window has emptied (then finishRead) or the session fails.
  bool readToEnd(ReadState* s, Error* err);
  // Ends a ReadAll whose window has emptied: the first refusal, or the file up to its end.
  bool finishRead(ReadState* s, Error* err);

  // The queued form (pipeline.cc).
  struct Queued {
    uint8_t type;
    Error early;         // not ok() when the request was answered before it could be sent
    std::string closes;  // the handle a CLOSE closes
    uint64_t tag = 0;
  };
  // Appends a request of `type` whose fields after the id `fields` puts to send_buf_ and records
  // it; a session that cannot send records it answered with the reason.
  uint32_t queueRequest(uint8_t type, uint64_t tag, const Fields& fields, Error early = Error());
  // Judges `reply` to the queued request `id` of `type` into *answer.
  void judgeQueued(uint32_t id, uint8_t type, const Reply& reply, Completion* done);
  // Once the queued request `id` is answered: a CLOSE's handle is closed (closed_handles_).
  void forgetClosed(uint32_t id, const Queued& request);
  // Forgets the closed handles whose CLOSE came after no request still outstanding.
  void dropClosedHandles();
  // Answers the queued request `at` with `error` and takes it off.
  void answerWith(std::map<uint32_t, Queued>::iterator at, Error error, Completion* done);
  // usable() without the check that no queued request is outstanding.
  bool sessionUsable(Error* err) const;

  Channel* channel_;
  PacketReader reader_;
  std::string send_buf_;
  uint32_t next_id_ = 1;
  bool initialised_ = false;
  bool init_sent_ = false;
  bool size_with_reads_ = false;
  bool broken_ = false;
  bool closed_ = false;
  std::string broken_reason_;
  // The handles the server gave and whose close has not been answered yet, each with the id of its
  // queued CLOSE (kWaitingRequest while none is queued). A server that gives one of them again for
  // a request it got before that CLOSE has lost track of its files: writes would reach another
  // file, so the session breaks. After the CLOSE, a server may well give the name again.
  std::map<std::string, uint32_t, std::less<>> open_handles_;
  // The handles whose queued CLOSE was answered, with the CLOSE's id, in the order of the ids.
  std::deque<std::pair<uint32_t, std::string>> closed_handles_;
  // The extension pairs (name, data) of the server's version reply, in its order.
  std::vector<std::pair<std::string, std::string>> extensions_;
  // The queued requests not yet answered, by id; ids grow, so this is also the order of queueing.
  std::map<uint32_t, Queued> queued_;
  // The ids of queued requests answered before they could be sent, in order: no reply will come
  // for them, so they go first.
  std::deque<uint32_t> early_;
};

}  // namespace sftp
