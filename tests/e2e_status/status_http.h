#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvan::testing {

// A plain HTTP exchange with the status server, over one TCP connection.
struct HttpResponse {
  int status = 0;  // 0: no answer (connection closed or refused)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends request as given (a whole request, or just a path for a GET) and
// reads the answer until the server closes the connection.
HttpResponse HttpExchange(const std::string& host, std::uint16_t port, const std::string& request,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
HttpResponse HttpGet(const std::string& host, std::uint16_t port, const std::string& path);

// A connection to /events that reads the stream event by event.
class EventStreamClient {
 public:
  struct Event {
    std::string name;
    std::string data;
  };

  EventStreamClient(const std::string& host, std::uint16_t port, int receive_buffer = 0);
  ~EventStreamClient();
  EventStreamClient(const EventStreamClient&) = delete;
  EventStreamClient& operator=(const EventStreamClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int status() const { return status_; }
  // The next event (comments skipped), or nothing on time-out or end of stream.
  std::optional<Event> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next event with this name, skipping others.
  std::optional<Event> NextNamed(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether the server has closed the stream (reads what is left).
  bool ClosedByServer(std::chrono::milliseconds timeout);
  // Everything received so far, raw.
  const std::string& received() const { return received_; }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);
  void Decode();

  int fd_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::string buffer_;   // as received, after the head
  std::string decoded_;  // the event text out of whole chunks
  std::string received_;
};

}  // namespace orvan::testing
