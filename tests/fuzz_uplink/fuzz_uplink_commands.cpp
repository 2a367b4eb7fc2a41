// Any bytes a central processor may send: the read text, its split into a
// command message, the server entry inside it, its port and a password in
// the login block. Checks the invariants that the rest of the station relies
// on; sanitizers catch what is out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "station/uplink/central_processor_command.h"
#include "station/uplink/login_block.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool EndsWithSpace(const std::string& text) {
  if (text.empty()) return false;
  const char c = text.back();
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvan;
  const std::string text = ReceivedCommandText(data, size);
  Check(text.size() <= kCentralProcessorCommandMaxBytes);
  Check(text.find('\0') == std::string::npos);

  const CommandMessage message = SplitCentralProcessorCommand(text);
  for (const std::string* field : {&message.command, &message.first_argument, &message.second_argument}) {
    Check(field->size() <= text.size());
    Check(!EndsWithSpace(*field));
  }
  Check(message.command.find(' ') == std::string::npos);
  Check(message.first_argument.find(' ') == std::string::npos);
  Check(text.rfind(message.command, 0) == 0);
  if (text.find(' ') == std::string::npos) Check(message.command.empty());

  const ServerEntry entry = SplitServerEntry(message.first_argument);
  Check(entry.host.find(':') == std::string::npos);
  if (message.first_argument.find(':') != std::string::npos) Check(JoinServerEntry(entry) == message.first_argument);
  const int port = AtoiSaturating(entry.port_text);
  (void)port;

  LoginBlock block;
  block.SetPassword(message.second_argument);
  Check(block.Password().size() <= LoginBlock::kMaxPasswordLength);
  Check(block.Bytes()[LoginBlock::kMaxPasswordLength] == 0);
  Check(PrintableText(text).size() == text.size());
  return 0;
}
