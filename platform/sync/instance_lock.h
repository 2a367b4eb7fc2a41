#pragma once

#include <string>

namespace orvan {

// The single-instance guard. A lock file named after the mutex name, held
// with flock: the kernel drops the lock when a holder dies, so a crashed
// station never blocks the next start.
class InstanceLock {
 public:
  enum class Result { Acquired, AlreadyHeld, Failed };

  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result result() const { return result_; }
  const std::string& path() const { return path_; }

  // $XDG_RUNTIME_DIR, else /tmp.
  static std::string LockFolder();

 private:
  std::string path_;
  int fd_ = -1;
  Result result_ = Result::Failed;
};

}  // namespace orvan
