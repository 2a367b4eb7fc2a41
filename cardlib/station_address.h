#pragma once

#include <mutex>
#include <string>

namespace orvan::zephrin {

// Where the station is looked for. Set by the display program's thread,
// read by the receive thread at every connection attempt.
class StationAddress {
 public:
  static constexpr std::size_t kHostBufferSize = 80;  // 79 characters and the terminator
  static constexpr int kDisplayPort = 9736;

  // A longer host text is cut to 79 characters.
  void Set(const char* host, int port);
  std::string Host() const;
  int Port() const;

 private:
  mutable std::mutex mutex_;
  std::string host_ = "localhost";
  int port_ = kDisplayPort;
};

}  // namespace orvan::zephrin
