#pragma once

#include <cstdint>
#include <string>

namespace orvan::testing {

// A loopback address of its own (127.a.b.c) on which the given ports are
// free right now, so tests in parallel never meet on the display port.
std::string UniqueLoopbackAddress(std::uint16_t port = 9736);

}  // namespace orvan::testing
