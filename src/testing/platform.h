// What differs between the platforms in the tests' expectations: the system's texts for a missing
// file, and whether a file grants access to its owner alone.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <aclapi.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace testing_support {

#if defined(_WIN32)
inline constexpr char kNoSuchFile[] = "the system cannot find the file specified";
inline constexpr char kNoSuchPath[] = "the system cannot find the path specified";
#else
inline constexpr char kNoSuchFile[] = "no such file or directory";
inline constexpr char kNoSuchPath[] = "no such file or directory";
#endif

// `path` as the UTF-8 text the program uses for every path (std::filesystem::path::string() would
// give the ANSI code page on Windows).
inline std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// `path` in UTF-8 with "/" between its elements, as a path is written into JSON text (a "\\"
// would start an escape there).
inline std::string GenericUtf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// True when only the file's owner may read and write `path`: mode 0600 on POSIX systems; on
// Windows an access list, not inherited, with one entry that allows the current user. Otherwise
// false with *why describing what was found.
inline bool IsOwnerOnly(const std::filesystem::path& path, std::string* why) {
#if defined(_WIN32)
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    *why = "the access list cannot be read";
    return false;
  }
  bool ok = false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char user_buffer[256];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, user_buffer, sizeof user_buffer, &size);
  CloseHandle(token);
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;
  void* ace = nullptr;
  if (dacl == nullptr) {
    *why = "no access list: everybody has access";
  } else if (!(control & SE_DACL_PROTECTED)) {
    *why = "the access list inherits entries from the directory";
  } else if (dacl->AceCount != 1 || !GetAce(dacl, 0, &ace)) {
    *why = std::to_string(dacl->AceCount) + " entries in the access list";
  } else if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE ||
             !EqualSid(user, &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart)) {
    *why = "the one entry does not allow the current user";
  } else {
    ok = true;
  }
  LocalFree(descriptor);
  return ok;
#else
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *why = "no status";
    return false;
  }
  if ((st.st_mode & 0777) != 0600) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    *why = std::string("mode ") + mode;
    return false;
  }
  return true;
#endif
}

}  // namespace testing_support
