// Keepalive on a real TCP socket, and the system's reason when the descriptor is no socket.
#include "ssh/keepalive.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ssh {
namespace {

#if defined(_WIN32)
// Winsock must be started before the first socket; the program leaves that to libssh.
class SocketLibrary {
 public:
  SocketLibrary() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~SocketLibrary() { WSACleanup(); }
};

using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void closeSocket(Socket fd) { closesocket(fd); }

bool keepAliveOn(Socket fd) {
  BOOL on = FALSE;
  int size = sizeof on;
  return getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), &size) == 0 &&
         on != FALSE;
}
#else
struct SocketLibrary {};

using Socket = int;
constexpr Socket kNoSocket = -1;
void closeSocket(Socket fd) { close(fd); }

bool keepAliveOn(Socket fd) {
  int on = 0;
  socklen_t size = sizeof on;
  return getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size) == 0 && on != 0;
}
#endif

TEST(KeepAliveTest, TurnsTheOptionOn) {
  [[maybe_unused]] SocketLibrary library;  // started for the test's sockets
  const Socket fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(kNoSocket, fd);
  ASSERT_FALSE(keepAliveOn(fd));
  std::string err;
  EXPECT_TRUE(EnableKeepAlive(fd, &err)) << err;
  EXPECT_TRUE(keepAliveOn(fd));
  closeSocket(fd);
}

#if defined(_WIN32)
TEST(KeepAliveTest, ReportsWhyItCannot) {
  [[maybe_unused]] SocketLibrary library;  // started for the test's sockets
  std::string err;
  EXPECT_FALSE(EnableKeepAlive(INVALID_SOCKET, &err));
  EXPECT_EQ("turning on TCP keepalive: socket error " + std::to_string(WSAENOTSOCK), err);
}
#else
TEST(KeepAliveTest, ReportsWhyItCannot) {
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  std::string err;
  EXPECT_FALSE(EnableKeepAlive(pipe_fds[0], &err));
  EXPECT_EQ("turning on TCP keepalive: Socket operation on non-socket", err);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}
#endif

}  // namespace
}  // namespace ssh
