/*
 * Speaks just enough HTTP/1.1 over raw POSIX sockets for tests to query the status server.
 * HttpExchange sends one request, reads until the server closes or the time-out runs out, then
 * splits out the status, the lower-cased headers and the body, undoing chunked coding when the
 * header asks for it. EventStreamClient keeps one connection to /events open. Fill appends
 * received bytes both to a raw copy and to a working buffer. Decode strips the response head once
 * and then moves only complete chunks into the decoded text. Next cuts that text at blank lines
 * into events, and NextNamed and ClosedByServer build on Next and Fill with their own deadlines.
 */
#include "tests/e2e_status/status_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvan::testing {
namespace {

// Opens a blocking IPv4 TCP connection and returns its descriptor, or -1 if creating the socket or
// connecting fails. A positive receive_buffer sets SO_RCVBUF before connect, so it applies to the
// connection from the start; 0 keeps the system default. The inet_pton result is not looked at, so
// host is expected in dotted IPv4 form.
int Connect(const std::string& host, std::uint16_t port, int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may write only part of the data, and returns false on an error or a zero
// return. MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
// for the test process.
bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Status line and headers; returns the offset of the body, or npos.
std::size_t ParseHead(const std::string& text, int& status, std::map<std::string, std::string>* headers) {
  // Nothing is parsed until the blank line that ends the head has arrived, so a partial head
  // returns npos and a caller can retry once more bytes are in.
  const auto end = text.find("\r\n\r\n");
  if (end == std::string::npos) return std::string::npos;
  status = 0;
  // The code is read from offset 9, just after "HTTP/1.x ", so "HTTP/1.1 200 OK" gives 200; any
  // other start leaves status at 0.
  if (text.rfind("HTTP/1.", 0) == 0 && text.size() > 12) status = std::atoi(text.c_str() + 9);
  // Header lines follow the status line. Each is split at its first colon, the name lower-cased
  // and leading spaces cut from the value, so "Content-Type: text/html" is stored as content-type
  // with the value text/html. A repeated name keeps its last value.
  std::size_t at = text.find("\r\n") + 2;
  while (headers != nullptr && at < end) {
    const auto line_end = text.find("\r\n", at);
    const std::string line = text.substr(at, line_end - at);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      (*headers)[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = line_end + 2;
  }
  return end + 4;
}

// Undoes chunked transfer coding.
std::string Dechunk(const std::string& body) {
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    const auto line_end = body.find("\r\n", at);
    if (line_end == std::string::npos) break;
    // Each chunk is a hex size line, then the data, then CRLF, so "5\r\nhello\r\n0\r\n\r\n" yields
    // "hello". A zero size or a missing size line ends the loop, and any trailers are ignored.
    const std::size_t size = std::stoul(body.substr(at, line_end - at), nullptr, 16);
    if (size == 0) break;
    out += body.substr(line_end + 2, size);
    // Skips the size line with its CRLF, then the data and the CRLF after it.
    at = line_end + 2 + size + 2;
  }
  return out;
}

}  // namespace

// Gives status 0 when the connection fails or no complete head arrives; otherwise it gives
// whatever body came before the close or the deadline.
HttpResponse HttpExchange(const std::string& host, std::uint16_t port, const std::string& request,
                          std::chrono::milliseconds timeout) {
  HttpResponse response;
  const int fd = Connect(host, port);
  if (fd < 0) return response;
  std::string text;
  if (SendAll(fd, request)) {
    // One deadline covers the whole read, so each poll waits only for the time still left; without
    // a close from the server, the loop runs until the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[16384];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // A zero from recv is the server's close, which is the normal end of the answer.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  const std::size_t body = ParseHead(text, response.status, &response.headers);
  if (body == std::string::npos) {
    response.status = 0;
    return response;
  }
  response.body = text.substr(body);
  // operator[] adds an empty transfer-encoding entry when the header is absent, so headers can
  // hold one key more than the server sent.
  if (response.headers["transfer-encoding"] == "chunked") response.body = Dechunk(response.body);
  return response;
}

HttpResponse HttpGet(const std::string& host, std::uint16_t port, const std::string& path) {
  // Connection: close makes the server end the connection after answering, and that close is what
  // ends HttpExchange's read loop.
  return HttpExchange(host, port, "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

// A failed connect leaves fd_ at -1, which connected() reports. The request has no Connection:
// close, so the stream stays open.
EventStreamClient::EventStreamClient(const std::string& host, std::uint16_t port, int receive_buffer)
    : fd_(Connect(host, port, receive_buffer)) {
  if (fd_ < 0) return;
  SendAll(fd_, "GET /events HTTP/1.1\r\nHost: " + host + "\r\nAccept: text/event-stream\r\n\r\n");
}

EventStreamClient::~EventStreamClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Waits only for what is left until deadline, then appends a single recv of up to 64 KiB. It
// returns false on a time-out, when there is no connection, or on a close or error; the last two
// also set ended_, so later calls return at once.
bool EventStreamClient::Fill(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0 || ended_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd p{fd_, POLLIN, 0};
  if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[65536];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  buffer_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// status_ stays 0 until the whole head is buffered; the head is then cut from buffer_, so only the
// chunked body remains there.
void EventStreamClient::Decode() {
  if (status_ == 0) {
    const std::size_t body = ParseHead(buffer_, status_, nullptr);
    if (body == std::string::npos) return;
    buffer_.erase(0, body);
  }
  // The stream is chunked: whole chunks move to the decoded text.
  for (;;) {
    const auto line_end = buffer_.find("\r\n");
    if (line_end == std::string::npos) return;
    const std::size_t size = std::stoul(buffer_.substr(0, line_end), nullptr, 16);
    // A chunk moves only once its size line, data and closing CRLF are all buffered. For "a\r\n"
    // that means 1 + 2 + 10 + 2 = 15 bytes; until then it waits for the next Fill.
    if (buffer_.size() < line_end + 2 + size + 2) return;
    decoded_ += buffer_.substr(line_end + 2, size);
    buffer_.erase(0, line_end + 2 + size + 2);
  }
}

std::optional<EventStreamClient::Event> EventStreamClient::Next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Events already decoded are returned without touching the socket; Fill is called only when no
    // complete event is buffered.
    Decode();
    const auto event_end = decoded_.find("\n\n");
    if (event_end != std::string::npos) {
      const std::string event = decoded_.substr(0, event_end);
      decoded_.erase(0, event_end + 2);
      Event parsed;
      std::size_t line_start = 0;
      // The <= lets the last line, which has no newline after it, be read too. Only "event: " and
      // "data: " with one space count. Several data lines are joined with no separator, and a
      // later event line replaces an earlier one.
      while (line_start <= event.size()) {
        const auto line_end = std::min(event.find('\n', line_start), event.size());
        const std::string line = event.substr(line_start, line_end - line_start);
        if (line.rfind("event: ", 0) == 0) parsed.name = line.substr(7);
        if (line.rfind("data: ", 0) == 0) parsed.data += line.substr(6);
        line_start = line_end + 1;
      }
      // A block with neither field, such as lines that start with a colon, is dropped and the loop
      // looks for the next one.
      if (!parsed.name.empty() || !parsed.data.empty()) return parsed;
      continue;  // a comment
    }
    if (!Fill(deadline)) return std::nullopt;
  }
}

std::optional<EventStreamClient::Event> EventStreamClient::NextNamed(const std::string& name,
                                                                     std::chrono::milliseconds timeout) {
  // One deadline is shared across all skipped events, and Next gets only the time left, so a flow
  // of other events cannot stretch the wait past timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto event = Next(left);
    if (!event) return std::nullopt;
    if (event->name == name) return event;
  }
}

bool EventStreamClient::ClosedByServer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended_ && std::chrono::steady_clock::now() < deadline) Fill(deadline);
  return ended_;
}

}  // namespace orvan::testing
