#include "platform/profile/config_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace orvan {
namespace {

constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return ".";
}

constexpr char kSymbolicLink[] = "it is a symbolic link, which the station never replaces";

void Explain(std::string* problem, const std::string& why) {
  if (problem != nullptr) *problem = why;
}

std::string HardLinks(nlink_t count) {
  return "it has " + std::to_string(count) + " hard links, which a rewrite would part";
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file gets the owner and group of the file it replaces. Root
// can give any; another user only their own uid and one of their groups, so a
// file of someone else is never silently taken over.
bool KeepOwner(int fd, const struct stat& existing) {
  struct stat temp {};
  if (::fstat(fd, &temp) != 0) return false;
  if (temp.st_uid == existing.st_uid && temp.st_gid == existing.st_gid) return true;
  return ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
}

// ".<name>." followed by the six letters or digits that mkostemp puts in.
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string ConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/orvan";
  return HomeFolder() + "/.config/orvan";
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileRead ReadWholeFile(const std::string& path, std::string* contents, Links links, std::string* problem) {
  contents->clear();
  // O_NONBLOCK so that a FIFO in place of the file cannot hang the reader;
  // it has no effect on regular files.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::Missing;
    Explain(problem, errno == ELOOP && links == Links::Refuse ? kSymbolicLink : std::strerror(errno));
    return FileRead::Failed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Explain(problem, S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
    return FileRead::Failed;
  }
  if (links == Links::Refuse && info.st_nlink > 1) {
    ::close(fd);
    Explain(problem, HardLinks(info.st_nlink));
    return FileRead::Failed;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      Explain(problem, std::strerror(errno));
      ::close(fd);
      contents->clear();
      return FileRead::Failed;
    }
    if (got == 0) break;
    contents->append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return FileRead::Read;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = ParentFolder(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  return ::mkdir(folder.c_str(), kNewFolderMode) == 0 || errno == EEXIST;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* problem) {
  const std::string folder = ParentFolder(path);
  if (!MakeFolders(folder)) {
    Explain(problem, "its folder " + folder + " cannot be created");
    return false;
  }

  // lstat: the name itself, never what a link points at.
  struct stat existing {};
  const bool replacing = ::lstat(path.c_str(), &existing) == 0;
  if (replacing) {
    if (S_ISLNK(existing.st_mode)) return Explain(problem, kSymbolicLink), false;
    if (!S_ISREG(existing.st_mode)) return Explain(problem, "it is not a regular file"), false;
    if (existing.st_nlink > 1) return Explain(problem, HardLinks(existing.st_nlink)), false;
  } else if (errno != ENOENT) {
    return Explain(problem, std::strerror(errno)), false;
  }

  std::string temp = folder + "/." + BaseName(path) + ".XXXXXX";
  // mkostemp creates the file with mode 0600, so the contents are never
  // readable by others, whatever the final mode.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Explain(problem, std::strerror(errno)), false;

  bool ok = WriteAll(fd, contents);
  if (!ok) Explain(problem, std::strerror(errno));
  // The owner first: a change of owner clears the set-id bits of the mode.
  if (ok && replacing && !KeepOwner(fd, existing)) {
    Explain(problem, "its owner and group (" + std::to_string(existing.st_uid) + ":" +
                         std::to_string(existing.st_gid) + ") could not be kept: " + std::strerror(errno));
    ok = false;
  }
  const mode_t mode = replacing ? existing.st_mode & 07777 : kNewFileMode;
  if (ok && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) {
    Explain(problem, std::strerror(errno));
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    Explain(problem, std::strerror(errno));
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    Explain(problem, std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is only durable once the folder entry is on disk.
  SyncFolder(folder);
  return true;
}

int RemoveStaleTemporaryFiles(const std::string& path) {
  const std::string prefix = "." + BaseName(path) + ".";
  const int folder = ::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    ::close(folder);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!IsTemporaryName(name, prefix)) continue;
    struct stat info {};
    // Never through a link, and never another user's file, whatever its name.
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (::unlinkat(folder, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace orvan
