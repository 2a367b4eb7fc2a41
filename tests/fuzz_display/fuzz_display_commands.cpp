// Any bytes a display client may send: the text of one line, its split and
// the command carried out must never crash, the split must keep its rules,
// and cutting a stream into lines must not depend on how it was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/line_framer.h"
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

  // The same bytes as a stream, cut into reads at a point the input picks:
  // one line per line feed, none longer than a command, none holding a line
  // feed, and the same lines whatever the cut.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  std::vector<std::string> whole_lines, cut_lines;
  orvan::net::LineFramer whole(orvan::kDisplayCommandMaxBytes), in_two(orvan::kDisplayCommandMaxBytes);
  const auto* bytes = reinterpret_cast<const char*>(data);
  whole.Feed(bytes, size, [&](std::string_view line) { whole_lines.emplace_back(line); });
  in_two.Feed(bytes, cut, [&](std::string_view line) { cut_lines.emplace_back(line); });
  in_two.Feed(bytes + cut, size - cut, [&](std::string_view line) { cut_lines.emplace_back(line); });
  Check(whole_lines == cut_lines);
  Check(whole_lines.size() == static_cast<std::size_t>(std::count(bytes, bytes + size, '\n')));
  for (const auto& line : whole_lines) {
    Check(line.size() <= orvan::kDisplayCommandMaxBytes);
    Check(line.find('\n') == std::string::npos);
  }
  return 0;
}
