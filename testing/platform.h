// What differs between the platforms in the tests' expectations: the system's texts for a missing
// file, and whether a file grants access to its owner alone.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

#include <system_error>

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

#if defined(_WIN32)
// Room for the current user's token record, which the SID of CurrentUserSid points into.
using UserSidBuffer = char[256];

// The current user's account, read from the process token into *buffer.
inline PSID CurrentUserSid(UserSidBuffer* buffer) {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, *buffer, sizeof *buffer, &size);
  CloseHandle(token);
  return reinterpret_cast<TOKEN_USER*>(*buffer)->User.Sid;
}
#endif

// True when only the file's owner may read and write `path`: mode 0600 on POSIX systems; on
// Windows an access list whose entries allow the current user and no other account (one that
// inherited the directory's entries would name more). Otherwise false with *why saying what was
// found.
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
  UserSidBuffer user_buffer;
  PSID user = CurrentUserSid(&user_buffer);
  // Entries for the system itself (LocalSystem) do not count: wine reports one for every file.
  PSID system = nullptr;
  ConvertStringSidToSidW(L"S-1-5-18", &system);
  bool user_allowed = false;
  void* ace = nullptr;
  if (dacl == nullptr) {
    *why = "no access list: everybody has access";
  } else {
    for (DWORD k = 0; k < dacl->AceCount && GetAce(dacl, k, &ace); ++k) {
      PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
      if (EqualSid(sid, system)) continue;
      if (static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
          EqualSid(sid, user)) {
        user_allowed = true;
        continue;
      }
      wchar_t* sid_text = nullptr;
      ConvertSidToStringSidW(sid, &sid_text);
      *why = "an entry for another account: " +
             std::filesystem::path(sid_text ? sid_text : L"?").string();
      LocalFree(sid_text);
      user_allowed = false;
      break;
    }
    ok = user_allowed;
    if (!ok && why->empty()) *why = "no entry allows the current user";
  }
  LocalFree(system);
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

// Makes `link` a symbolic link holding `target` (relative to the link's directory); `directory`
// says that the target is, or is meant as, a directory, which Windows records in the link. Returns
// false with *why when this system cannot make one (wine may accept the call and make nothing).
inline bool MakeSymlink(const std::string& target, const std::filesystem::path& link,
                        bool directory, std::string* why) {
#if defined(_WIN32)
  const std::wstring wide_target = std::filesystem::path(target).make_preferred().wstring();
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (directory) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!CreateSymbolicLinkW(link.wstring().c_str(), wide_target.c_str(), flags)) {
    *why = "symbolic links cannot be made here: error " + std::to_string(GetLastError());
    return false;
  }
  const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    *why = "symbolic links cannot be made here: the link was not made (wine)";
    return false;
  }
  return true;
#else
  (void)directory;
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  if (ec) *why = "symbolic links cannot be made here: " + ec.message();
  return !ec;
#endif
}

// Makes an entry `name` in `dir` that is neither a directory nor a regular file, and says in *what
// how the program names it: a FIFO on POSIX systems ("a FIFO"). Returns false with *what saying
// why when it cannot.
inline bool MakeNonFile(const std::filesystem::path& dir, std::string* name, std::string* what) {
#if defined(_WIN32)
  // Windows has no FIFOs; a file named like a device (made through a long-path prefix) would do,
  // but wine's own calls hang on one.
  (void)dir;
  *name = "nul";
  *what = "Windows has no FIFO, and wine hangs on a file named like a device";
  return false;
#else
  *name = "pipe";
  if (::mkfifo((dir / *name).c_str(), 0600) != 0) {
    *what = "a FIFO cannot be made";
    return false;
  }
  *what = "a FIFO";
  return true;
#endif
}

}  // namespace testing_support
