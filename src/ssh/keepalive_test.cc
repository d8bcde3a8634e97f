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
class Winsock {
 public:
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

bool KeepAliveOn(SOCKET fd) {
  BOOL on = FALSE;
  int size = sizeof on;
  return getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), &size) == 0 &&
         on != FALSE;
}

TEST(KeepAliveTest, TurnsTheOptionOn) {
  Winsock winsock;
  const SOCKET fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(INVALID_SOCKET, fd);
  ASSERT_FALSE(KeepAliveOn(fd));
  std::string err;
  EXPECT_TRUE(EnableKeepAlive(fd, &err)) << err;
  EXPECT_TRUE(KeepAliveOn(fd));
  closesocket(fd);
}

TEST(KeepAliveTest, ReportsWhyItCannot) {
  Winsock winsock;
  std::string err;
  EXPECT_FALSE(EnableKeepAlive(INVALID_SOCKET, &err));
  EXPECT_EQ("turning on TCP keepalive: socket error " + std::to_string(WSAENOTSOCK), err);
}
#else
bool KeepAliveOn(int fd) {
  int on = 0;
  socklen_t size = sizeof on;
  return getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size) == 0 && on != 0;
}

TEST(KeepAliveTest, TurnsTheOptionOn) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_FALSE(KeepAliveOn(fd));
  std::string err;
  EXPECT_TRUE(EnableKeepAlive(fd, &err)) << err;
  EXPECT_TRUE(KeepAliveOn(fd));
  close(fd);
}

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
