/*
 * Starts a program with posix_spawn, with its standard input, output and error joined to pipes.
 * Two reader threads split each output pipe into lines, store them under one mutex, and wake
 * waiters through one condition variable. The line queries and WaitForCount read under that same
 * mutex. Wait polls waitpid, then also waits until both readers reach end of file, so lines
 * written just before the exit are counted. The destructor closes stdin, kills a child that has
 * not been reaped, and joins both readers.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace orvan::testing {

// ORVAN_BINARY_DIR must be defined by the build as the tree's output directory.
std::string BuiltProgram(const std::string& relative_path) {
  return std::string(ORVAN_BINARY_DIR) + "/" + relative_path;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // If any pipe cannot be made, the constructor returns with pid_ still -1. started() is then
  // false and no reader threads exist.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Every pipe end is close-on-exec, so the child keeps only these dup2 copies at fds 0, 1 and 2.
  // That lets the readers see end of file once the child's copies close.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  // The child starts with default signal handling and nothing blocked, even
  // if the test process blocked signals.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The pointers point into the caller's strings, which outlive the spawn call. The child's
  // environment is exactly env, so an empty env gives it an empty environment.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn takes args[0] as a path and does not search PATH. On failure pid_ stays -1, and
  // closing the write ends below lets the readers end at once.
  if (::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent keeps only the write end of stdin and the read ends of the two output pipes.
  stdin_fd_ = in_pipe[1];
  out_reader_ = std::thread([this, fd = out_pipe[0]] { Collect(fd, Stream::Out); });
  err_reader_ = std::thread([this, fd = err_pipe[0]] { Collect(fd, Stream::Err); });
}

// Closing stdin first lets a child that reads its input see end of file. SIGKILL is sent only to a
// child not yet reaped, and Wait(5s) both reaps it and lets the readers finish before they are
// joined.
ChildProcess::~ChildProcess() {
  CloseStdin();
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    Wait(5s);
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

// Lines are split on '\n', which is dropped. A read of "a\nb" stores "a" and keeps "b" until more
// data or end of file. When read returns 0 or an error, any unfinished line is stored and
// streams_open_ is decremented, which Wait waits on.
void ChildProcess::Collect(int fd, Stream stream) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      {
        std::lock_guard lock(mutex_);
        (stream == Stream::Out ? out_lines_ : err_lines_).push_back(pending.substr(0, end));
      }
      changed_.notify_all();
      pending.erase(0, end + 1);
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (!pending.empty()) (stream == Stream::Out ? out_lines_ : err_lines_).push_back(pending);
    --streams_open_;
  }
  changed_.notify_all();
  ::close(fd);
}

// done is evaluated while mutex_ is held, so it must not lock mutex_ itself.
bool ChildProcess::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, done);
}

std::size_t ChildProcess::CountLines(Stream stream, const std::string& text) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& line : stream == Stream::Out ? out_lines_ : err_lines_) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

bool ChildProcess::WaitForLine(Stream stream, const std::string& text, std::chrono::milliseconds timeout) {
  return WaitForCount(stream, text, 1, timeout);
}

// The predicate reads the line vector while WaitUntil holds the lock, and counts lines that
// contain text as a substring.
bool ChildProcess::WaitForCount(Stream stream, const std::string& text, std::size_t count,
                                std::chrono::milliseconds timeout) {
  const auto& lines = stream == Stream::Out ? out_lines_ : err_lines_;
  return WaitUntil(
      [&] {
        std::size_t seen = 0;
        for (const auto& line : lines) {
          if (line.find(text) != std::string::npos) ++seen;
        }
        return seen >= count;
      },
      timeout);
}

// Returns a copy, taken under the lock, so the caller can use it while the readers go on
// appending.
std::vector<std::string> ChildProcess::Lines(Stream stream) const {
  std::lock_guard lock(mutex_);
  return stream == Stream::Out ? out_lines_ : err_lines_;
}

std::string ChildProcess::Transcript() const {
  std::lock_guard lock(mutex_);
  std::string text = "--- stdout\n";
  for (const auto& line : out_lines_) text += line + "\n";
  text += "--- stderr\n";
  for (const auto& line : err_lines_) text += line + "\n";
  return text;
}

// Does nothing once stdin has been closed; the bytes are handed to one write call.
void ChildProcess::WriteStdin(const std::string& text) {
  if (stdin_fd_ >= 0) [[maybe_unused]] auto written = ::write(stdin_fd_, text.data(), text.size());
}

void ChildProcess::CloseStdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

// Sends nothing if the start failed or the exit status has already been collected.
void ChildProcess::Signal(int signal) {
  if (pid_ > 0 && !exit_status_) ::kill(pid_, signal);
}

// Repeated calls return the stored status, and a child that never started gives nullopt. The child
// is polled every 10 ms with WNOHANG. A normal exit gives its exit code, while death by signal 9
// gives 137.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (exit_status_ || pid_ <= 0) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What the program wrote just before it ended may still be in the
      // pipes: once waited for, every line it wrote is counted.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(1s)));
      WaitUntil([&] { return streams_open_ == 0; }, left);
      return exit_status_;
    }
    // On time-out the child is left running and no status is stored.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace orvan::testing
