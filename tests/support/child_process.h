#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvan::testing {

using namespace std::chrono_literals;

// A program started by a test, with its standard output and error collected
// line by line as they come. Killed and reaped when the object goes.
class ChildProcess {
 public:
  enum class Stream { Out, Err };

  // argv[0] is the program path. Standard input is a pipe the test can write.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits until a line of the stream contains text; true when one did.
  bool WaitForLine(Stream stream, const std::string& text, std::chrono::milliseconds timeout = 10s);
  // Waits until the number of lines containing text reaches count.
  bool WaitForCount(Stream stream, const std::string& text, std::size_t count,
                    std::chrono::milliseconds timeout = 10s);
  std::vector<std::string> Lines(Stream stream) const;
  std::size_t CountLines(Stream stream, const std::string& text) const;
  // All collected output of both streams, for failure messages.
  std::string Transcript() const;

  void WriteStdin(const std::string& text);
  void CloseStdin();
  void Signal(int signal);
  // The exit status (WEXITSTATUS, or 128 + signal), or nothing on time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 10s);

 private:
  void Collect(int fd, Stream stream);
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::optional<int> exit_status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> out_lines_;
  std::vector<std::string> err_lines_;
  int streams_open_ = 2;  // guarded by mutex_; both readers reach the end after the exit
  std::thread out_reader_;
  std::thread err_reader_;
};

// Path of a program built in this tree, e.g. BuiltProgram("station/console/orvanwatch").
std::string BuiltProgram(const std::string& relative_path);

}  // namespace orvan::testing
