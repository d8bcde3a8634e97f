// The local file routines on Windows: wide-character calls with the program's UTF-8 paths,
// files opened as bytes, and access lists in place of POSIX modes.
#include <windows.h>

#include <memory>
#include <vector>

#include "lib/ascii.h"
#include "sys/files.h"
#include "sys/wide.h"

namespace sys {
namespace {

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// SystemError for the code of the last failed call.
std::string lastError(std::string_view op, std::string_view path) {
  return SystemError(op, path, static_cast<int>(GetLastError()));
}

// Writes all of `data` to `h`; false when a write fails, with GetLastError() telling why.
bool writeAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD piece = static_cast<DWORD>(data.size() > 0x40000000 ? 0x40000000 : data.size());
    DWORD n = 0;
    if (!WriteFile(h, data.data(), piece, &n, nullptr)) return false;
    data.remove_prefix(n);
  }
  return true;
}

// The texts of the errors a file operation usually meets, fixed here so that they read the same
// whatever language the system speaks; other codes take the system's own text.
struct ErrorText {
  DWORD code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {ERROR_FILE_NOT_FOUND, "the system cannot find the file specified"},
    {ERROR_PATH_NOT_FOUND, "the system cannot find the path specified"},
    {ERROR_ACCESS_DENIED, "access is denied"},
    {ERROR_SHARING_VIOLATION,
     "the process cannot access the file because it is being used by another process"},
    {ERROR_LOCK_VIOLATION,
     "the process cannot access the file because another process has locked a portion of the "
     "file"},
    {ERROR_INVALID_NAME, "the filename, directory name, or volume label syntax is incorrect"},
    {ERROR_FILENAME_EXCED_RANGE, "the filename or extension is too long"},
    {ERROR_DISK_FULL, "there is not enough space on the disk"},
    {ERROR_HANDLE_DISK_FULL, "the disk is full"},
    {ERROR_NOT_READY, "the device is not ready"},
    {ERROR_BAD_NETPATH, "the network path was not found"},
    {ERROR_BAD_NET_NAME, "the network name cannot be found"},
    {ERROR_DIRECTORY, "the directory name is invalid"},
    {ERROR_CANT_ACCESS_FILE, "the file cannot be accessed by the system"},
    {ERROR_WRITE_PROTECT, "the media is write protected"},
};

std::string systemText(DWORD code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = Narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  lib::LowerFirstLetter(&text);
  return text;
}

// A security descriptor whose access list grants the current user full access and nobody else
// anything, inherited from nowhere: the Windows form of mode 0600.
class OwnerOnly {
 public:
  bool Build() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!got) return false;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(acl_size);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    return InitializeAcl(acl, acl_size, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
  SECURITY_ATTRIBUTES* Attributes() {
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return &attributes_;
  }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

bool isDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int64_t sizeOf(DWORD high, DWORD low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Adds the sizes of the entries of directory `dir` to *total. Links and junctions are entries of
// their own and are not followed; an entry that cannot be listed is left out.
void addDirectory(const std::wstring& dir, int64_t* total) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &entry,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (isDirectory(entry.dwFileAttributes)) {
      addDirectory(dir + L"\\" + entry.cFileName, total);
    } else {
      *total += sizeOf(entry.nFileSizeHigh, entry.nFileSizeLow);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

}  // namespace

std::string SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(
      systemText(static_cast<DWORD>(errnum)));
  return text;
}

PathStatus StatPath(const std::string& path) {
  // Opening with no access rights reads the status through links, like stat().
  HANDLE h =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return PathStatus::kExists;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return PathStatus::kMissing;
  return PathStatus::kUnknown;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  handle_ = -1;
}

bool InputFile::Open(const std::string& path, std::string* err) {
  close();
  path_ = path;
  not_regular_ = false;
  // Directories open too (backup semantics), so that they are refused like any other
  // non-regular file rather than with "access is denied".
  HANDLE h = CreateFileW(
      Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = SystemError("open", path, static_cast<int>(GetLastError()));
    return false;
  }
  // A console (CON), a pipe or a serial port would wait for input: only disk files are read.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *err = "not a regular file";
    not_regular_ = true;
    CloseHandle(h);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

long InputFile::Read(char* buf, size_t size, std::string* err) {
  DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
  DWORD got = 0;
  if (!::ReadFile(asHandle(handle_), buf, want, &got, nullptr)) {
    *err = SystemError("read", path_, static_cast<int>(GetLastError()));
    return -1;
  }
  return static_cast<long>(got);
}

bool InputFile::Size(uint64_t* size) const {
  LARGE_INTEGER bytes;
  if (handle_ == -1 || !GetFileSizeEx(asHandle(handle_), &bytes)) return false;
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return true;
}

bool WritePrivateFile(const std::string& path, std::string_view data, std::string* err) {
  OwnerOnly security;
  if (!security.Build()) {
    *err = SystemError("open", path, static_cast<int>(GetLastError()));
    return false;
  }
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, security.Attributes(),
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = SystemError("open", path, static_cast<int>(GetLastError()));
    return false;
  }
  bool written = writeAll(h, data);
  DWORD code = written ? 0 : GetLastError();
  if (!CloseHandle(h) && written) {
    written = false;
    code = GetLastError();
  }
  if (!written) {
    *err = SystemError("write", path, static_cast<int>(code));
    return false;
  }
  return true;
}

bool ReplaceFileContent(const std::string& path, std::string_view data, std::string* err) {
  const std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  const std::wstring wide_temp = Widen(temp);
  DeleteFileW(wide_temp.c_str());
  HANDLE h = CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = lastError("create", temp);
    return false;
  }
  // The content reaches the disk before the name does, so that a crash leaves the old log or the
  // new one.
  bool ok = writeAll(h, data);
  if (!ok) *err = lastError("write", temp);
  if (ok && !FlushFileBuffers(h)) {
    *err = lastError("sync", temp);
    ok = false;
  }
  if (!CloseHandle(h) && ok) {
    *err = lastError("close", temp);
    ok = false;
  }
  if (ok && !MoveFileExW(wide_temp.c_str(), Widen(path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = lastError("rename " + temp + " to", path);
    ok = false;
  }
  if (!ok) DeleteFileW(wide_temp.c_str());
  return ok;
}

int64_t TreeBytes(const std::string& path) {
  if (path.empty()) return 0;
  const std::wstring wide = Widen(path);
  WIN32_FILE_ATTRIBUTE_DATA root;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &root)) return 0;
  if (!isDirectory(root.dwFileAttributes)) return sizeOf(root.nFileSizeHigh, root.nFileSizeLow);
  int64_t total = 0;
  addDirectory(wide, &total);
  return total;
}

}  // namespace sys
