#include "station/window/line_echo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace orvan {

LineEcho::LineEcho(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // Not open: every line is dropped, and a descriptor opened later under
    // the same number (a socket, say) is never written to.
    fd_ = -1;
    return;
  }
  if (S_ISSOCK(status.st_mode)) {
    method_ = Method::Send;
  } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
    // A description of our own, non-blocking, on the same pipe or terminal.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
      fd_ = own;
      own_fd_ = true;
    } else {
      // Without one, write only what a poll says fits without waiting.
      method_ = Method::WriteWhenReady;
    }
  }
  // Regular files take a write without waiting on a reader.
}

LineEcho::~LineEcho() {
  if (own_fd_) ::close(fd_);
}

void LineEcho::WriteLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (kept_.size() + line.size() + 1 > capacity_) {
    WriteKept();  // the reader may have made room since
    if (kept_.size() + line.size() + 1 > capacity_) {
      ++dropped_lines_;
      return;
    }
  }
  kept_ += line;
  kept_ += '\n';
  WriteKept();
}

bool LineEcho::Flush() {
  std::lock_guard lock(mutex_);
  WriteKept();
  return kept_.empty();
}

void LineEcho::WriteKept() {
  if (fd_ < 0) {
    dropped_lines_ += static_cast<std::uint64_t>(std::count(kept_.begin(), kept_.end(), '\n'));
    kept_.clear();
    return;
  }
  while (!kept_.empty()) {
    ssize_t written = -1;
    switch (method_) {
      case Method::Write:
        written = ::write(fd_, kept_.data(), kept_.size());
        break;
      case Method::Send:
        written = ::send(fd_, kept_.data(), kept_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      case Method::WriteWhenReady: {
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
        // A pipe with room takes up to PIPE_BUF bytes without waiting.
        written = ::write(fd_, kept_.data(), std::min<std::size_t>(kept_.size(), PIPE_BUF));
        break;
      }
    }
    if (written > 0) {
      kept_.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The reader is gone or the descriptor is unusable: what is kept is lost.
    dropped_lines_ += static_cast<std::uint64_t>(std::count(kept_.begin(), kept_.end(), '\n'));
    kept_.clear();
  }
}

std::size_t LineEcho::pending_bytes() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

std::uint64_t LineEcho::dropped_lines() const {
  std::lock_guard lock(mutex_);
  return dropped_lines_;
}

}  // namespace orvan
