// Keepalive on a real TCP socket, and the system's reason when the descriptor is no socket.
#include "ssh/keepalive.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ssh {
namespace {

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

}  // namespace
}  // namespace ssh
