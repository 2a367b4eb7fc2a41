#pragma once

// Helpers for the tests of the file-backed platform layers (profile and
// registry): a private temporary folder, whole-file reads and writes, and ways
// to make a real write fail part way.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace orvan::testing {

// A fresh folder below TMPDIR, removed with its contents at the end; HOME and
// XDG_CONFIG_HOME point into it while it lives.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvan-files-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(path_ + "/home");
    ::setenv("HOME", (path_ + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline unsigned FileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Runs the action while no file of this process may grow beyond limit bytes:
// writes past it fail with EFBIG, as on a full disk.
inline bool WithFileSizeLimit(rlim_t limit, const std::function<bool()>& action) {
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  const sighandler_t old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old_limit;
  limited.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &limited);
  const bool result = action();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  return result;
}

// Runs the action in a child process that the kernel kills (SIGXFSZ) as soon
// as it writes past limit bytes into any file: a crash in the middle of a
// write. Returns the signal that ended the child, 0 when it exited.
inline int CrashWhileWriting(rlim_t limit, const std::function<void()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limited{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &limited);
    action();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

inline bool RunningAsRoot() { return ::geteuid() == 0; }

}  // namespace orvan::testing
