#include "station/base/atoi.h"

#include <climits>

namespace orvan {

int AtoiSaturating(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Accumulate towards the sign so INT_MIN is reachable; stop once past the limits.
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    value = negative ? value * 10 - digit : value * 10 + digit;
    if (value > INT_MAX || value < INT_MIN) return negative ? INT_MIN : INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace orvan
