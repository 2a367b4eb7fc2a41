#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/profile/config_files.h"
#include "platform/registry/hive_format.h"

namespace orvan {
namespace {

// An exclusive flock held for the life of the object; the kernel drops it if
// the process dies.
class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int result;
    do {
      result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    locked_ = result == 0;
  }
  ~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace

bool HiveFile::Load(Hive* hive) const {
  std::string text;
  switch (ReadWholeFile(path_, &text)) {
    case FileRead::Read:
      *hive = HiveParser::Parse(text);
      return true;
    case FileRead::Missing:
      *hive = Hive{};
      return true;
    case FileRead::Failed:
      break;
  }
  return false;
}

HiveFile::UpdateResult HiveFile::Update(const std::function<Edit(Hive&)>& edit) const {
  if (!MakeFolders(ParentFolder(path_))) return UpdateResult::Failed;
  const ExclusiveFileLock lock(path_ + ".lock");
  if (!lock.locked()) return UpdateResult::Failed;
  Hive hive;
  if (!Load(&hive)) return UpdateResult::Failed;
  switch (edit(hive)) {
    case Edit::Unchanged:
      return UpdateResult::Done;
    case Edit::Refused:
      return UpdateResult::Refused;
    case Edit::Changed:
      break;
  }
  return WriteFileAtomically(path_, HiveWriter::Format(hive)) ? UpdateResult::Done : UpdateResult::Failed;
}

}  // namespace orvan
