/*
 * Starts a headless Chromium with a fresh profile and drives it over one WebSocket to its DevTools
 * endpoint. The constructor reads the endpoint from the browser's stderr, performs the HTTP
 * upgrade and keeps any bytes read past it in pending_. Every public action goes through Call,
 * which sends one numbered JSON command with SendText and reads frames with ReceiveText until the
 * reply with that id arrives. Open must succeed before Evaluate, WaitUntil or Screenshot, because
 * those calls carry the page's session id that Open stores. A failed start leaves fd_ at -1, so
 * started() is false and every Call returns nothing.
 */
#include "tests/e2e_status/devtools_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <random>
#include <regex>
#include <thread>

namespace orvan::testing {
namespace {

// Accumulates six bits per alphabet character and emits a byte whenever at least eight are held;
// padding and any other character are skipped. For example, four characters give 24 bits and three
// bytes, and "QQ==" gives 12 bits, so one byte with four bits left over and dropped. Older bits
// shifted out of the 32-bit accumulator never matter, because only the low count+8 bits are read.
std::string Base64Decode(const std::string& text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace

// Returns the first of these paths that is executable by this process, or an empty string when
// none is.
std::string HeadlessBrowser::FindProgram() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/lib/chromium/chromium"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

HeadlessBrowser::HeadlessBrowser(const std::string& program) {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{program, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                               "--no-first-run", "--disable-background-networking", "--disable-component-update",
                               "--disable-sync", "--disable-dev-shm-usage", "--window-size=1400,1500",
                               "--user-data-dir=" + profile_.root() + "/chromium", "--remote-debugging-address=127.0.0.1",
                               "--remote-debugging-port=0", "about:blank"},
      profile_.Environment());
  // With port 0 the browser picks its own port and prints it on stderr, so the client waits up to
  // 60 s for that line; on timeout fd_ stays -1.
  if (!process_->WaitForLine(ChildProcess::Stream::Err, "DevTools listening on ws://", 60s)) return;
  // Captures the port and the browser's WebSocket path, which is the target of the upgrade request
  // below.
  static const std::regex kUrl(R"(ws://127\.0\.0\.1:(\d+)(/devtools/browser/\S+))");
  std::uint16_t port = 0;
  std::string path;
  for (const auto& line : process_->Lines(ChildProcess::Stream::Err)) {
    std::smatch match;
    if (std::regex_search(line, match, kUrl)) {
      port = static_cast<std::uint16_t>(std::stoi(match[1]));
      path = match[2];
      break;
    }
  }
  // No matching line means no endpoint, so the browser counts as not started.
  if (path.empty()) return;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  // The upgrade needs a Host header, since HTTP/1.1 requires it; the key is fixed because the
  // client does not check the server's accept value.
  const std::string handshake = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: b3J2YW4tc3RhdHVzLXRlc3Q=\r\nSec-WebSocket-Version: 13\r\n\r\n";
  ::send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Reads until the blank line that ends the response headers, for up to 10 s, polling in 1 s
  // steps so the deadline is rechecked.
  while (answer.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  // Only a 101 status line means the connection switched to WebSocket; anything else, including an
  // empty answer after timeout or close, is a failure.
  if (answer.rfind("HTTP/1.1 101", 0) != 0) {
    ::close(fd);
    return;
  }
  // The browser may send its first frame in the same read as the headers, so those bytes are kept
  // for ReadExactly rather than lost.
  pending_ = answer.substr(answer.find("\r\n\r\n") + 4);
  fd_ = fd;
}

// Closes the browser through the protocol while the socket is open, then gives the process 10 s to
// exit before killing it.
HeadlessBrowser::~HeadlessBrowser() {
  if (fd_ >= 0) {
    // Closing through the protocol lets the browser end its helper processes.
    Call("Browser.close", Json::object(), /*in_page=*/false, 5s);
    ::close(fd_);
  }
  if (process_ && !process_->Wait(10s)) process_->Signal(SIGKILL);
}

// Creates the page at browser level, then attaches with flatten so the page's commands can share
// this socket under a session id.
bool HeadlessBrowser::Open(const std::string& url) {
  const auto target = Call("Target.createTarget", {{"url", url}}, false);
  if (!target || !target->contains("targetId")) return false;
  const auto attached =
      Call("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}}, false);
  if (!attached || !attached->contains("sessionId")) return false;
  // Stored before Runtime.enable, because that call and all later page calls read session_ inside
  // Call.
  session_ = (*attached)["sessionId"];
  return Call("Runtime.enable", Json::object(), true).has_value();
}

// awaitPromise makes a promise's settled value the result, and returnByValue returns it as JSON
// rather than as a remote object handle.
std::optional<HeadlessBrowser::Json> HeadlessBrowser::Evaluate(const std::string& expression) {
  const auto result =
      Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, true);
  // A thrown exception, a protocol error or no answer all yield nothing, so callers cannot tell
  // them apart.
  if (!result || result->contains("exceptionDetails") || !result->contains("result")) return std::nullopt;
  const Json& value = (*result)["result"];
  // A result without "value", such as undefined, becomes JSON null, which still counts as an
  // answer.
  return value.contains("value") ? value["value"] : Json(nullptr);
}

// The do-while evaluates at least once even when timeout is zero, so a condition already true
// passes at once.
bool HeadlessBrowser::WaitUntil(const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    const auto value = Evaluate(expression);
    // Only a JSON boolean true counts; a truthy number or string keeps the loop waiting.
    if (value && value->is_boolean() && value->get<bool>()) return true;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::string HeadlessBrowser::Screenshot() {
  // captureBeyondViewport lets the capture cover the whole page height, not just the window size
  // set at launch.
  const auto result = Call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}}, true);
  if (!result || !result->contains("data")) return "";
  // The protocol returns the image base64-encoded; an empty string means the capture failed.
  return Base64Decode((*result)["data"].get<std::string>());
}

// Sends one command and waits for the reply with the same id, all within one timeout across every
// frame read.
std::optional<HeadlessBrowser::Json> HeadlessBrowser::Call(const std::string& method, const Json& params,
                                                           bool in_page, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return std::nullopt;
  // Ids increase per command, so a late reply to an earlier timed-out call cannot match this one.
  const int id = next_id_++;
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (in_page) message["sessionId"] = session_;
  if (!SendText(message.dump())) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto text = ReceiveText(deadline);
    if (!text) return std::nullopt;
    // Parsing without exceptions turns a malformed frame into a discarded value that the check
    // below skips.
    const Json reply = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!reply.is_object() || !reply.contains("id") || reply["id"] != id) continue;  // events, other replies
    if (reply.contains("error")) return std::nullopt;
    // A successful command without a "result" member still counts as success, returning an empty
    // object.
    return reply.value("result", Json::object());
  }
}

// Builds one unfragmented text frame; the length encoding picks the smallest form, for example 300
// bytes gives the marker 126 followed by 0x01 0x2C.
bool HeadlessBrowser::SendText(const std::string& text) {
  std::string frame;
  frame += static_cast<char>(0x81);  // final frame, text
  if (text.size() < 126) {
    // The high bit set here is the mask flag, which every client frame must carry.
    frame += static_cast<char>(0x80 | text.size());
  } else if (text.size() < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((text.size() >> shift) & 0xFF);
  }
  // A client masks every frame it sends.
  static std::mt19937 random{std::random_device{}()};
  char mask[4];
  for (char& byte : mask) byte = static_cast<char>(random());
  frame.append(mask, 4);
  // Each payload byte is XORed with the mask byte at its position modulo 4.
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
  std::size_t sent = 0;
  // send may write only part of the frame, so it loops until all bytes are out or a send fails.
  while (sent < frame.size()) {
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Takes bytes from pending_ first, then reads the socket until size bytes are in data or the
// deadline passes.
bool HeadlessBrowser::ReadExactly(char* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  std::size_t have = std::min(size, pending_.size());
  std::memcpy(data, pending_.data(), have);
  pending_.erase(0, have);
  while (have < size) {
    // The remaining time is recomputed on each pass so that repeated short reads share one
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // A passed deadline, a poll timeout or a poll error all end the read with false.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = ::recv(fd_, data + have, size - have, 0);
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads frames until a final text or continuation frame and returns the text joined across
// fragments; a close frame or failed read yields nothing.
std::optional<std::string> HeadlessBrowser::ReceiveText(std::chrono::steady_clock::time_point deadline) {
  std::string message;
  for (;;) {
    unsigned char head[2];
    if (!ReadExactly(reinterpret_cast<char*>(head), 2, deadline)) return std::nullopt;
    // The low seven bits are the length or an escape: 126 means a 16-bit length follows, 127 a
    // 64-bit one, both big-endian.
    std::uint64_t length = head[1] & 0x7F;
    if (length >= 126) {
      unsigned char extended[8];
      const std::size_t bytes = length == 126 ? 2 : 8;
      if (!ReadExactly(reinterpret_cast<char*>(extended), bytes, deadline)) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | extended[i];
    }
    // Server frames are not masked, so the payload is read as is.
    std::string payload(length, '\0');
    if (length > 0 && !ReadExactly(payload.data(), length, deadline)) return std::nullopt;
    const int opcode = head[0] & 0x0F;
    if (opcode == 0x8) return std::nullopt;  // closed
    // Control frames other than close, such as ping, are read and dropped so the stream stays
    // aligned on frame boundaries.
    if (opcode == 0x1 || opcode == 0x0) message += payload;
    if ((head[0] & 0x80) != 0 && (opcode == 0x1 || opcode == 0x0)) return message;
  }
}

}  // namespace orvan::testing
