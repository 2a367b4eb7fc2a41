#include "platform/sync/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace orvan {
namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The folder opened without following a link in its last part; -1 unless it
// is a folder of this user that no one else can write, since anyone who can
// write it could plant the lock file or hold it.
int OpenPrivateFolder(const std::string& folder, std::string* problem) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *problem = folder + ": " + std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    *problem = folder + " belongs to another user";
  } else if ((info.st_mode & 022) != 0) {
    *problem = folder + " can be written by other users";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

std::string UserCacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); IsAbsolute(cache)) return cache;
  if (const char* home = std::getenv("HOME"); IsAbsolute(home)) return std::string(home) + "/.cache";
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      IsAbsolute(found->pw_dir)) {
    return std::string(found->pw_dir) + "/.cache";
  }
  return "";
}

// "process 1234 (orvanwatch)" from the process id the holder wrote.
std::string DescribeHolder(int fd) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
  if (pid <= 0) return "another process of this user";
  std::string description = "process " + std::to_string(pid);
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) description += " (" + name + ")";
  return description;
}

}  // namespace

std::string InstanceLock::LockFolder(std::string* problem) {
  std::string why;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsAbsolute(runtime)) {
    const int fd = OpenPrivateFolder(runtime, &why);
    if (fd >= 0) {
      ::close(fd);
      return runtime;
    }
  }
  const std::string cache = UserCacheFolder();
  if (!cache.empty()) {
    const std::string folder = cache + "/orvan";
    ::mkdir(cache.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    const int fd = OpenPrivateFolder(folder, &why);
    if (fd >= 0) {
      ::close(fd);
      return folder;
    }
  } else if (why.empty()) {
    why = "no home folder";
  }
  if (problem != nullptr) *problem = "no folder only this user can write (" + why + ")";
  return "";
}

InstanceLock::InstanceLock(const std::string& name) {
  const std::string folder_path = LockFolder(&detail_);
  if (folder_path.empty()) return;
  path_ = folder_path + "/" + name + ".lock";
  // The file is opened inside the folder that was checked, never by its path
  // again, so the folder cannot be swapped in between.
  const int folder = OpenPrivateFolder(folder_path, &detail_);
  if (folder < 0) return;
  const std::string file = name + ".lock";
  fd_ = ::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) detail_ = std::strerror(errno);
  ::close(folder);
  if (fd_ < 0) return;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    detail_ = "it is not a regular file of this user";
    ::close(fd_);
    fd_ = -1;
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      result_ = Result::AlreadyHeld;
      detail_ = DescribeHolder(fd_);
    } else {
      detail_ = std::strerror(errno);
    }
    return;
  }
  result_ = Result::Acquired;
  detail_.clear();
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Only a help for the message of a refused start: a failure changes nothing.
  if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, pid.data(), pid.size(), 0);
}

InstanceLock::~InstanceLock() {
  // Closing the descriptor releases the lock; the file stays for the next start.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvan
