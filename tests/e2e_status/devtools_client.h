#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {

// Headless Chromium driven through its DevTools protocol over one WebSocket:
// open a page, evaluate script in it, take a screenshot.
class HeadlessBrowser {
 public:
  using Json = nlohmann::json;

  // The browser program, or empty when none is installed.
  static std::string FindProgram();

  // Starts the browser with a fresh profile; started() tells whether it
  // answered on its DevTools socket.
  explicit HeadlessBrowser(const std::string& program);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  bool started() const { return fd_ >= 0; }
  std::string Transcript() const { return process_ ? process_->Transcript() : ""; }

  // Opens a page on url; false when the browser refuses.
  bool Open(const std::string& url);
  // The value of a script expression in the open page (returned by value),
  // or nothing when it threw or the browser did not answer.
  std::optional<Json> Evaluate(const std::string& expression);
  // Waits until the expression is true, evaluating it every 100 ms.
  bool WaitUntil(const std::string& expression, std::chrono::milliseconds timeout);
  // A PNG of the page, full page height.
  std::string Screenshot();

 private:
  std::optional<Json> Call(const std::string& method, const Json& params, bool in_page,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool SendText(const std::string& text);
  std::optional<std::string> ReceiveText(std::chrono::steady_clock::time_point deadline);
  bool ReadExactly(char* data, std::size_t size, std::chrono::steady_clock::time_point deadline);

  TempHome profile_;
  std::unique_ptr<ChildProcess> process_;
  int fd_ = -1;
  int next_id_ = 1;
  std::string session_;
  std::string pending_;  // bytes read past the handshake
};

}  // namespace orvan::testing
