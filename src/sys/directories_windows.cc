// The Windows side of directories.h: wide-character calls with the tool's UTF-8 paths. Listing
// takes the kind from the directory itself; reparse points (symbolic links, junctions) are opened
// to follow them as the upload's reads do, and reserved device names are refused before anything
// opens them.
#include <windows.h>

#include <cwctype>
#include <string_view>

#include "sys/directories.h"
#include "sys/files.h"
#include "sys/wide.h"

namespace sys {
namespace {

// The reparse tag of a Unix-domain socket, missing from older headers.
constexpr DWORD kReparseTagUnixSocket = 0x80000023;

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string systemError(std::string_view op, const std::string& path, DWORD code) {
  return SystemError(op, path, static_cast<int>(code));
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return dir + name;
  return dir + "\\" + name;
}

// True for the names Windows keeps for devices in every directory ("CON", "nul.txt", "COM1", ...):
// opening one reaches the device, not a file of that name.
bool isDeviceName(std::wstring_view name) {
  const size_t dot = name.find(L'.');
  std::wstring base(name.substr(0, dot));
  while (!base.empty() && (base.back() == L' ')) base.pop_back();
  for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
      base == L"CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
         base[3] >= L'1' && base[3] <= L'9';
}

// Opens `path` through any links for reading its status only.
HANDLE openFollowing(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// The kind of the open handle `h`: a directory, a file on a disk, or anything else a device.
void kindOfHandle(HANDLE h, NodeKind* kind, std::string* other) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
    *kind = NodeKind::kOther;
    *other = "a device";
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    *kind = NodeKind::kDirectory;
  } else {
    *kind = NodeKind::kFile;
  }
}

// Follows `path` to what it names. A link whose target is missing and a chain of links that never
// ends are kinds of their own; other failures are errors "stat <path>: <reason>".
bool followedKind(const std::string& path, NodeKind* kind, std::string* other, std::string* err) {
  const std::wstring wide = Widen(path);
  HANDLE h = openFollowing(wide);
  if (h != INVALID_HANDLE_VALUE) {
    kindOfHandle(h, kind, other);
    CloseHandle(h);
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_CANT_RESOLVE_FILENAME) {
    *kind = NodeKind::kLinkLoop;
    return true;
  }
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    const DWORD own = GetFileAttributesW(wide.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
      *kind = NodeKind::kBrokenLink;
      return true;
    }
  }
  *err = systemError("stat", path, code);
  return false;
}

}  // namespace

bool PathKind(const std::string& path, NodeKind* kind, std::string* err) {
  std::string other;
  return followedKind(path, kind, &other, err);
}

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, DirectoryId* id,
                   std::string* err) {
  entries->clear();
  const std::wstring wide = Widen(path);
  // The directory's own identity is that of what a link to it leads to: volume and file index.
  HANDLE self = openFollowing(wide);
  if (self == INVALID_HANDLE_VALUE) {
    *err = systemError("open", path, GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool got = GetFileInformationByHandle(self, &info);
  const DWORD info_code = GetLastError();
  CloseHandle(self);
  if (!got) {
    *err = systemError("stat", path, info_code);
    return false;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *err = systemError("open", path, ERROR_DIRECTORY);
    return false;
  }
  id->device = info.dwVolumeSerialNumber;
  id->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;

  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(Widen(join(path, "*")).c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;  // not even "." was listed: an empty root
    *err = systemError("open", path, code);
    return false;
  }
  bool ok = true;
  do {
    const std::wstring_view wide_name = found.cFileName;
    if (wide_name == L"." || wide_name == L"..") continue;
    DirectoryEntry entry;
    entry.name = Narrow(wide_name);
    const DWORD attributes = found.dwFileAttributes;
    if (isDeviceName(wide_name)) {
      entry.kind = NodeKind::kOther;
      entry.other = "a device";
    } else if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // The kind from the listing itself saves an open per file.
      entry.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::kDirectory : NodeKind::kFile;
    } else if (found.dwReserved0 == kReparseTagUnixSocket) {
      entry.kind = NodeKind::kOther;
      entry.other = "a socket";
    } else {
      ok = followedKind(join(path, entry.name), &entry.kind, &entry.other, err);
      if (!ok) break;
    }
    entries->push_back(std::move(entry));
  } while (FindNextFileW(find, &found));
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) {
    *err = systemError("read directory", path, GetLastError());
    ok = false;
  }
  FindClose(find);
  return ok;
}

bool MakeDirectory(const std::string& path, std::string* err) {
  if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return true;
  *err = systemError("mkdir", path, code);
  return false;
}

}  // namespace sys
