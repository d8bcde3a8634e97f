// connect_steps: opens the SFTP session as the program does (ssh::Connection::Open, then the
// "sftp" channel, then SFTP INIT) and prints how long each step took and the moment it ended (the
// system clock's seconds since 1970, as a packet capture stamps packets), one line each:
//   connect <ms> at <seconds>    TCP connect, key exchange, host key check and login
//   channel <ms> at <seconds>    the session channel and the "sftp" subsystem
//   init <ms> at <seconds>       SSH_FXP_INIT until SSH_FXP_VERSION
//   ready <ms> at <seconds>      the three together
// bench/connect_round_trips.py runs it through the delay line. The password is the first line of
// standard input; $HOME decides the known_hosts file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "sftp/client.h"
#include "ssh/connection.h"

namespace {

using Clock = std::chrono::steady_clock;

// A step's end: milliseconds since the start, and the wall clock then.
struct StepEnd {
  double ms;
  double wall;
};

StepEnd endOfStep(Clock::time_point start) {
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          std::chrono::duration<double>(wall).count()};
}

void print(const char* step, double ms, double wall) {
  std::printf("%s %.1f at %.6f\n", step, ms, wall);
}

int fail(const char* step, const std::string& err) {
  std::fprintf(stderr, "%s error: %s\n", step, err.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: connect_steps HOST PORT USER   (the password on standard input)\n", stderr);
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  const Clock::time_point start = Clock::now();
  std::string err;
  std::unique_ptr<ssh::Connection> conn =
      ssh::Connection::Open({argv[1], std::atoll(argv[2]), argv[3], password}, &err);
  if (!conn) return fail("connect", err);
  const StepEnd connected = endOfStep(start);
  std::unique_ptr<sftp::Channel> channel = conn->OpenSftpChannel(&err);
  if (!channel) return fail("channel", err);
  const StepEnd opened = endOfStep(start);
  sftp::Client client(channel.get());
  sftp::Error sftp_err;
  if (!client.Init(&sftp_err)) return fail("init", sftp_err.text());
  const StepEnd ready = endOfStep(start);
  print("connect", connected.ms, connected.wall);
  print("channel", opened.ms - connected.ms, opened.wall);
  print("init", ready.ms - opened.ms, ready.wall);
  print("ready", ready.ms, ready.wall);
  client.Close();
  conn->Close();
  return 0;
}
