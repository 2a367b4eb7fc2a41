#include "platform/sync/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvan {

std::string InstanceLock::LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  return "/tmp";
}

InstanceLock::InstanceLock(const std::string& name) : path_(LockFolder() + "/" + name + ".lock") {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    result_ = Result::Failed;
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    result_ = Result::Acquired;
  } else {
    result_ = errno == EWOULDBLOCK ? Result::AlreadyHeld : Result::Failed;
  }
}

InstanceLock::~InstanceLock() {
  // Closing the descriptor releases the lock; the file stays for the next start.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvan
