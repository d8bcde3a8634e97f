#include "ssh/home_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace ssh {
namespace {

// Sets or unsets $HOME for one test and puts the old value back afterwards.
class HomeEnv {
 public:
  explicit HomeEnv(std::optional<std::string> value) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value) {
      setenv("HOME", value->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~HomeEnv() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

std::string PasswordDatabaseHome() {
  struct passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_dir : "";
}

TEST(UserHomeDirTest, HomeVariableFirstThenPasswordDatabase) {
  const struct {
    std::optional<std::string> env;
    std::string want;
  } cases[] = {
      {std::string("/tmp/some where/home"), "/tmp/some where/home"},
      {std::string("/x%d"), "/x%d"},
      {std::string(""), PasswordDatabaseHome()},
      {std::nullopt, PasswordDatabaseHome()},
  };
  for (const auto& c : cases) {
    HomeEnv env(c.env);
    std::string home, err;
    ASSERT_TRUE(UserHomeDir(&home, &err)) << c.env.value_or("(unset)") << ": " << err;
    EXPECT_EQ(c.want, home) << c.env.value_or("(unset)");
  }
}

TEST(UserHomeDirTest, KnownHostsFileIsInDotSsh) {
  EXPECT_EQ("/home/ann/.ssh/known_hosts", KnownHostsFile("/home/ann"));
}

}  // namespace
}  // namespace ssh
