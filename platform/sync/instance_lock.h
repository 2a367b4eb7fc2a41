#pragma once

#include <string>

namespace orvan {

// The single-instance guard. A lock file named after the mutex name, held
// with flock: the kernel drops the lock when a holder dies, so a crashed
// station never blocks the next start. The file lives in a folder only this
// user can write and is never reached through a link, so no other user can
// hold it, plant it, or point it somewhere else. The holder writes its
// process id into it, so a refused start can say who holds it.
class InstanceLock {
 public:
  enum class Result { Acquired, AlreadyHeld, Failed };

  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result result() const { return result_; }
  const std::string& path() const { return path_; }
  // AlreadyHeld: "process 1234 (orvanwatch) of user alice", as far as known.
  // Failed: why the lock could not be taken.
  const std::string& detail() const { return detail_; }

  // $XDG_RUNTIME_DIR when it is a folder of this user that no one else can
  // write; else $XDG_CACHE_HOME/orvan (default ~/.cache/orvan), created with
  // mode 0700 and checked the same way. Empty when neither will do (why in
  // *problem, when given).
  static std::string LockFolder(std::string* problem = nullptr);

 private:
  std::string path_;
  std::string detail_;
  int fd_ = -1;
  Result result_ = Result::Failed;
};

}  // namespace orvan
