// The POSIX side of directories.h: readdir with the entry's type where the file system gives it,
// and a stat that follows links where it does not.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/directories.h"
#include "sys/files.h"

namespace sys {
namespace {

const char* otherKindText(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// Classifies the status `st` of a followed name.
void setKind(const struct stat& st, DirectoryEntry* entry) {
  if (S_ISDIR(st.st_mode)) {
    entry->kind = NodeKind::kDirectory;
  } else if (S_ISREG(st.st_mode)) {
    entry->kind = NodeKind::kFile;
  } else {
    entry->kind = NodeKind::kOther;
    entry->other = otherKindText(st.st_mode);
  }
}

// Looks at `name` in the open directory `dir_fd` through any links. A missing target of a link
// and an endless chain of links are kinds of their own; other failures are errors.
bool statEntry(int dir_fd, const std::string& dir_path, DirectoryEntry* entry, std::string* err) {
  struct stat st;
  if (::fstatat(dir_fd, entry->name.c_str(), &st, 0) == 0) {
    setKind(st, entry);
    return true;
  }
  int errnum = errno;
  if (errnum == ELOOP) {
    entry->kind = NodeKind::kLinkLoop;
    return true;
  }
  struct stat link;
  if (errnum == ENOENT && ::fstatat(dir_fd, entry->name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(link.st_mode)) {
    entry->kind = NodeKind::kBrokenLink;
    return true;
  }
  *err = SystemError("stat", dir_path + "/" + entry->name, errnum);
  return false;
}

}  // namespace

bool PathKind(const std::string& path, NodeKind* kind, std::string* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    DirectoryEntry entry;
    setKind(st, &entry);
    *kind = entry.kind;
    return true;
  }
  int errnum = errno;
  struct stat link;
  if (errnum == ELOOP) {
    *kind = NodeKind::kLinkLoop;
    return true;
  }
  if (errnum == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    *kind = NodeKind::kBrokenLink;
    return true;
  }
  *err = SystemError("stat", path, errnum);
  return false;
}

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, DirectoryId* id,
                   std::string* err) {
  entries->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    *err = SystemError("open", path, errno);
    return false;
  }
  int dir_fd = ::dirfd(dir);
  struct stat self;
  if (::fstat(dir_fd, &self) != 0) {
    *err = SystemError("stat", path, errno);
    ::closedir(dir);
    return false;
  }
  id->device = static_cast<uint64_t>(self.st_dev);
  id->inode = static_cast<uint64_t>(self.st_ino);
  bool ok = true;
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno != 0) {
        *err = SystemError("read directory", path, errno);
        ok = false;
      }
      break;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = std::move(name);
    // The type from the directory itself saves a stat per file; links and file systems that do
    // not give a type are looked at through the link.
    switch (d->d_type) {
      case DT_DIR:
        entry.kind = NodeKind::kDirectory;
        break;
      case DT_REG:
        entry.kind = NodeKind::kFile;
        break;
      case DT_FIFO:
      case DT_SOCK:
      case DT_CHR:
      case DT_BLK:
        entry.kind = NodeKind::kOther;
        entry.other = d->d_type == DT_FIFO   ? "a FIFO"
                      : d->d_type == DT_SOCK ? "a socket"
                                             : "a device";
        break;
      default:
        ok = statEntry(dir_fd, path, &entry, err);
        break;
    }
    if (!ok) break;
    entries->push_back(std::move(entry));
  }
  ::closedir(dir);
  return ok;
}

bool MakeDirectory(const std::string& path, std::string* err) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  *err = SystemError("mkdir", path, errno);
  return false;
}

}  // namespace sys
