#include "platform/pci/card_source.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvan::pci {

CardSource CardSourceFromEnvironment() {
  CardSource source;
  // Set, even to an empty text, means the simulated card (an empty path takes every default).
  if (const char* profile = std::getenv("SKYRANA_SIMULATED_CARD"); profile != nullptr) {
    source.kind = CardSource::Kind::Simulated;
    source.profile_path = profile;
  }
  return source;
}

namespace {

// Lock files may live in shared sticky folders (/run/lock), so a path may
// have been planted by another user: never follow a symbolic link, only lock
// a regular file, and widen the mode only of a file we created ourselves.
int OpenLockFile(const std::string& path, CardLock::Sharing sharing) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  const mode_t mode = sharing == CardLock::Sharing::EveryUser ? 0666 : 0600;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, mode);
  if (fd >= 0) {
    // Other users' programs must be able to open a shared lock; umask would narrow it.
    if (sharing == CardLock::Sharing::EveryUser) (void)::fchmod(fd, mode);
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = ::open(path.c_str(), O_RDWR | kFlags);
  // flock needs no write access: a lock file another user created may be read-only to us.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kFlags);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<CardLock> CardLock::Take(const std::string& lock_path, Sharing sharing) {
  LockFailure ignored;
  return Take(lock_path, ignored, sharing);
}

std::unique_ptr<CardLock> CardLock::Take(const std::string& lock_path, LockFailure& failure, Sharing sharing) {
  const int fd = OpenLockFile(lock_path, sharing);
  if (fd < 0) {
    failure = LockFailure::CannotOpen;
    return nullptr;
  }
  // The lock belongs to this open file description: a second Take, even in the
  // same process, conflicts with the first.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failure = errno == EWOULDBLOCK ? LockFailure::HeldElsewhere : LockFailure::CannotOpen;
    ::close(fd);
    return nullptr;
  }
  failure = LockFailure::None;
  return std::unique_ptr<CardLock>(new CardLock(fd));
}

CardLock::~CardLock() {
  // Closing releases the lock; the file stays for the next holder.
  ::close(fd_);
}

}  // namespace orvan::pci
