#pragma once

#include <cstddef>
#include <string>

#include "cardlib/wake_event.h"

namespace orvan::zephrin {

// The library's TCP client to the station's display port (IPv4, stream):
// connect, close, data waiting, receive a whole record, send. Every wait
// can be cut short through a stop event, so that a close of the library
// never hangs on a station that stopped half way. The socket itself never
// blocks; waits are poll() on it and the stop event, with no clock.
class StationClient {
 public:
  StationClient() = default;
  ~StationClient() { CloseConnection(); }
  StationClient(const StationClient&) = delete;
  StationClient& operator=(const StationClient&) = delete;

  // 0 when connected, -1 when not (then no connection is held). The host is
  // a dotted address or a name; there is no time-out of our own, only the
  // system's (and the stop event, when given).
  int Connect(const std::string& host, int port, const WakeEvent* stop = nullptr);
  void CloseConnection();
  bool IsConnected() const { return fd_ >= 0; }
  // The connection's descriptor, for waiting on it; -1 without a connection.
  int Fd() const { return fd_; }
  // At least one byte can be read at once.
  bool DataWaiting() const;
  // True when the station closed or reset the connection and nothing is left
  // to read; a quiet connection that is still open gives false.
  bool PeerClosed() const;
  // Waits until `size` bytes arrived; returns fewer when the connection ends
  // first or the stop event is signalled. LastError() then tells why.
  std::size_t Receive(void* buffer, std::size_t size, const WakeEvent* stop = nullptr);
  // Hands the bytes to the connection, waiting while its buffer is full
  // (until the stop event); never raises SIGPIPE.
  void Send(const std::string& text, const WakeEvent* stop = nullptr);
  // The error number of the last failed call, 0 after an orderly close.
  int LastError() const { return last_error_; }

 private:
  int fd_ = -1;
  int last_error_ = 0;
};

}  // namespace orvan::zephrin
