#pragma once

#include <functional>
#include <string>

#include "platform/registry/hive.h"

namespace orvan {

// The hive file on disk. Readers see either the old or the new file, never a
// half-written one; writers re-read the file under an exclusive lock on a
// lock file beside it, so two writers, in one process or two, never lose each
// other's values.
class HiveFile {
 public:
  explicit HiveFile(std::string path) : path_(std::move(path)) {}

  // The hive as stored; a missing file is an empty hive. False when the file
  // exists but cannot be read.
  bool Load(Hive* hive) const;

  enum class Edit { Unchanged, Changed, Refused };
  enum class UpdateResult { Done, Refused, Failed };
  // Read-modify-write: loads the hive, lets the edit change it and writes it
  // back when changed. Failed when the file cannot be read, locked or written.
  UpdateResult Update(const std::function<Edit(Hive&)>& edit) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace orvan
