#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace orvan::zephrin {

// The library's TCP client to the station's display port (IPv4, stream):
// connect, close, data waiting, receive a whole record, send. Every wait
// can be cut short through a stop flag, so that a close of the library
// never hangs on a station that stopped half way.
class StationClient {
 public:
  StationClient() = default;
  ~StationClient() { CloseConnection(); }
  StationClient(const StationClient&) = delete;
  StationClient& operator=(const StationClient&) = delete;

  // 0 when connected, -1 when not (then no connection is held). The host is
  // a dotted address or a name; there is no time-out of our own, only the
  // system's (and the stop flag, when given).
  int Connect(const std::string& host, int port, const std::atomic<bool>* stop = nullptr);
  void CloseConnection();
  bool IsConnected() const { return fd_ >= 0; }
  // At least one byte can be read at once.
  bool DataWaiting() const;
  // True when the station closed or reset the connection and nothing is left
  // to read; a quiet connection that is still open gives false.
  bool PeerClosed() const;
  // Waits until `size` bytes arrived; returns fewer when the connection ends
  // first or the stop flag is raised. LastError() then tells why.
  std::size_t Receive(void* buffer, std::size_t size, const std::atomic<bool>* stop = nullptr);
  // Hands the bytes to the connection; never raises SIGPIPE.
  void Send(const std::string& text);
  // The error number of the last failed call, 0 after an orderly close.
  int LastError() const { return last_error_; }

 private:
  int fd_ = -1;
  int last_error_ = 0;
};

}  // namespace orvan::zephrin
