// Any bytes a display client may send: the text of one read, its split and
// the command carried out must never crash, and the split must keep its
// rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "station/base/front_end.h"
#include "station/display/display_command.h"

namespace {

class NullLog final : public orvan::SessionLog {
 public:
  void AppendLine(const std::string&) override {}
};

bool EndsInWhiteSpace(const std::string& field) {
  if (field.empty()) return false;
  const char last = field.back();
  return last == ' ' || last == '\t' || last == '\r' || last == '\n' || last == '\v' || last == '\f';
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = orvan::ReceivedCommandText(reinterpret_cast<const char*>(data), size);
  Check(text.size() <= orvan::kDisplayCommandMaxBytes);
  Check(text.find('\0') == std::string::npos);

  const orvan::CommandMessage message = orvan::SplitDisplayCommand(text);
  Check(message.command.find(' ') == std::string::npos);
  Check(message.first_argument.find(' ') == std::string::npos);
  Check(!EndsInWhiteSpace(message.command) && !EndsInWhiteSpace(message.first_argument) &&
        !EndsInWhiteSpace(message.second_argument));
  Check(message.command.size() + message.first_argument.size() <= text.size());
  Check(text.find(' ') != std::string::npos ||
        (message.first_argument.empty() && message.second_argument.empty()));
  Check(text.compare(0, message.command.size(), message.command) == 0);

  NullLog log;
  int calls = 0;
  orvan::DisplayCommands commands{[&](int) { ++calls; }, [&] { ++calls; }, nullptr};
  orvan::CarryOutDisplayCommand(message, orvan::NewDisplayClientTag("127.0.0.1"), log, commands);
  Check(calls <= 1);
  return 0;
}
