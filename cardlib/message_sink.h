#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvan::zephrin {

inline constexpr std::string_view kIllegalCallText = "Illegal Skyrana Driver Call";
inline constexpr std::string_view kIllegalCallCaption = "Error";
inline constexpr std::string_view kShortReceiveCaption = "Davadedur Avedoru Data Error";
std::string ShortReceiveText(int error_code);

// Where the library's message boxes go. They never wait for anyone: a
// display program may have no one to dismiss them.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Show(std::string_view caption, std::string_view text) = 0;
};

// One line "caption: text" on standard error per message.
class StandardErrorMessages final : public MessageSink {
 public:
  void Show(std::string_view caption, std::string_view text) override;
};

// Keeps every message; for tests.
class RecordedMessages final : public MessageSink {
 public:
  struct Message {
    std::string caption;
    std::string text;
  };
  void Show(std::string_view caption, std::string_view text) override;
  std::vector<Message> Messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
};

}  // namespace orvan::zephrin
