/*
 * Ties a parsed hive to its file on disk. Update creates the folder, takes an exclusive flock on a
 * '.lock' file beside the hive, then re-reads and parses the file and runs the caller's edit. Only
 * when the edit reports a change does it keep a copy of damaged input and then write the formatted
 * hive, and the lock is held until that write returns. Load reads without any lock. Check takes
 * the lock when it can, removes leftover temporary files, and repairs a damaged file in the same
 * way.
 */
#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "platform/profile/config_files.h"
#include "platform/registry/hive_format.h"

namespace orvan {
namespace {

// An exclusive flock held for the life of the object; the kernel drops it if
// the process dies.
class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::string& path) {
    // O_NOFOLLOW refuses a link at the lock path, and O_CREAT makes the file if it is missing so
    // the first writer can lock it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int result;
    // A signal can interrupt flock, so it is retried until it succeeds or fails for another
    // reason.
    do {
      result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    locked_ = result == 0;
  }
  // Closing the descriptor releases the flock.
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

// "20261216-013455", local time, for the name of a file kept aside.
std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

// A missing file gives an empty hive and a clean report. Only FileRead::Failed returns false, and
// it leaves *hive untouched.
bool HiveFile::Load(Hive* hive, HiveReadReport* report) const {
  std::string text;
  switch (ReadWholeFile(path_, &text)) {
    case FileRead::Read:
      *hive = HiveParser::Parse(text, report);
      return true;
    case FileRead::Missing:
      *hive = Hive{};
      if (report != nullptr) *report = HiveReadReport{};
      return true;
    case FileRead::Failed:
      break;
  }
  return false;
}

bool HiveFile::KeepAside(const std::string& contents, std::string* kept_as) const {
  // Tries stem, then stem-2 and so on up to stem-99. O_EXCL never overwrites an existing copy, so
  // two copies made within one second get distinct names.
  const std::string stem = path_ + ".damaged-" + TimeStamp();
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string name = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The copy is flushed to disk before success is reported, and the callers rewrite the original
    // only after that.
    const bool ok = WriteAll(fd, contents) && ::fsync(fd) == 0;
    // A partly written copy is removed, so a failed attempt leaves no file behind.
    if (::close(fd) != 0 || !ok) {
      ::unlink(name.c_str());
      return false;
    }
    *kept_as = name;
    return true;
  }
  return false;
}

HiveFile::UpdateResult HiveFile::Update(const std::function<Edit(Hive&)>& edit) const {
  // The lock file lives in the same folder, so the folder must exist before the lock can be
  // created.
  if (!MakeFolders(ParentFolder(path_))) return UpdateResult::Failed;
  const ExclusiveFileLock lock(path_ + ".lock");
  if (!lock.locked()) return UpdateResult::Failed;
  // Read without following a link: the rewrite replaces this name only.
  std::string text;
  // A missing file reads as empty text and parses to an empty hive, so the first Update creates
  // the file.
  if (ReadWholeFile(path_, &text, Links::Refuse) == FileRead::Failed) return UpdateResult::Failed;
  HiveReadReport report;
  Hive hive = HiveParser::Parse(text, &report);
  // Unchanged and Refused return before any write, leaving the file as it was.
  switch (edit(hive)) {
    case Edit::Unchanged:
      return UpdateResult::Done;
    case Edit::Refused:
      return UpdateResult::Refused;
    case Edit::Changed:
      break;
  }
  // What could not be read would be gone with the rewrite: keep it first.
  std::string kept_as;
  if (report.damaged() && !KeepAside(text, &kept_as)) return UpdateResult::Failed;
  return WriteFileAtomically(path_, HiveWriter::Format(hive)) ? UpdateResult::Done : UpdateResult::Failed;
}

HiveCheck HiveFile::Check() const {
  HiveCheck check;
  // Failing to take the lock does not stop the check; it only skips the cleanup and the rewrite.
  const ExclusiveFileLock lock(path_ + ".lock");
  // Without the lock another writer may be at work: its temporary file stays.
  if (lock.locked()) check.stale_temporary_files = RemoveStaleTemporaryFiles(path_);
  std::string text;
  switch (ReadWholeFile(path_, &text, Links::Follow, &check.problem)) {
    case FileRead::Missing:
      check.state = HiveCheck::State::Missing;
      return check;
    case FileRead::Failed:
      check.state = HiveCheck::State::Unreadable;
      return check;
    case FileRead::Read:
      break;
  }
  HiveReadReport report;
  const Hive hive = HiveParser::Parse(text, &report);
  // A file without damage is left as read, and its state stays Sound.
  if (!report.damaged()) return check;
  check.state = HiveCheck::State::Damaged;
  check.problem = report.Describe();
  check.values = report.values;
  // The rewrite happens only when the lock is held and the damaged copy was kept; otherwise
  // kept_as stays empty. State stays Damaged even after a successful rewrite.
  if (!lock.locked() || !KeepAside(text, &check.kept_as)) return check;
  std::string why;
  if (!WriteFileAtomically(path_, HiveWriter::Format(hive), &why)) check.problem += "; not rewritten: " + why;
  return check;
}

}  // namespace orvan
