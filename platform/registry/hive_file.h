#pragma once

#include <functional>
#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/hive_format.h"

namespace orvan {

// What the start-up check of a hive file found and did.
struct HiveCheck {
  enum class State { Sound, Missing, Damaged, Unreadable };
  State state = State::Sound;
  std::string problem;       // why damaged or unreadable
  std::string kept_as;       // where the damaged file was kept, when it was
  std::size_t values = 0;    // values read from a damaged file
  int stale_temporary_files = 0;
};

// The hive file on disk. Readers see either the old or the new file, never a
// half-written one; writers re-read the file under an exclusive lock on a
// lock file beside it, so two writers, in one process or two, never lose each
// other's values. A file that could not be read whole is never written over:
// before the first rewrite a copy of it is kept beside it as
// "<name>.damaged-<date>-<time>".
class HiveFile {
 public:
  explicit HiveFile(std::string path) : path_(std::move(path)) {}

  // The hive as stored; a missing file is an empty hive. False when the file
  // exists but cannot be read.
  bool Load(Hive* hive, HiveReadReport* report = nullptr) const;

  enum class Edit { Unchanged, Changed, Refused };
  enum class UpdateResult { Done, Refused, Failed };
  // Read-modify-write: loads the hive, lets the edit change it and writes it
  // back when changed. Failed when the file cannot be read, locked or written.
  UpdateResult Update(const std::function<Edit(Hive&)>& edit) const;

  // For start-up, while no other writer can be at work: removes temporary
  // files a killed writer left, and when the file is damaged keeps it aside
  // and writes back what could be read.
  HiveCheck Check() const;

  const std::string& path() const { return path_; }

 private:
  bool KeepAside(const std::string& contents, std::string* kept_as) const;

  std::string path_;
};

}  // namespace orvan
