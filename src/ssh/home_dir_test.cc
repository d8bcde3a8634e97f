#include "ssh/home_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "sys/wide.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace ssh {
namespace {

#if defined(_WIN32)
// The profile directory as the shell's known-folder list gives it: another way to the same
// record than the one the program takes.
std::string KnownProfileFolder() {
  wchar_t* path = nullptr;
  std::string profile;
  if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path) == S_OK)
    profile = sys::Narrow(path);
  CoTaskMemFree(path);
  return profile;
}

// The environment must not matter: the variables that usually name the profile are set to
// somewhere else while the program asks.
TEST(UserHomeDirTest, ProfileDirectoryOfTheSystemNotTheEnvironment) {
  const std::string expected = KnownProfileFolder();
  ASSERT_FALSE(expected.empty());
  SetEnvironmentVariableW(L"USERPROFILE", L"C:\\elsewhere");
  SetEnvironmentVariableW(L"HOME", L"C:\\elsewhere");
  _wputenv_s(L"USERPROFILE", L"C:\\elsewhere");
  _wputenv_s(L"HOME", L"C:\\elsewhere");
  std::string home, err;
  ASSERT_TRUE(UserHomeDir(&home, &err)) << err;
  EXPECT_EQ(expected, home);
}

TEST(UserHomeDirTest, KnownHostsFileIsInDotSsh) {
  EXPECT_EQ("C:\\Users\\ann\\.ssh\\known_hosts", KnownHostsFile("C:\\Users\\ann"));
}
#else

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
#endif

}  // namespace
}  // namespace ssh
