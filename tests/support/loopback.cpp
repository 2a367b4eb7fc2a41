#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace orvan::testing {
namespace {

bool CanBind(const std::string& address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string UniqueLoopbackAddress(std::uint16_t port) {
  std::random_device seed;
  std::mt19937 random(seed() ^ static_cast<unsigned>(::getpid()));
  for (;;) {
    // The ranges are 1–254, 0–255 and 2–253, so 127.0.x.x and addresses ending in .0, .1, .254 or
    // .255 are never picked.
    const std::string address = "127." + std::to_string(1 + random() % 254) + "." +
                                std::to_string(random() % 256) + "." + std::to_string(2 + random() % 252);
    if (CanBind(address, port)) return address;
  }
}

}  // namespace orvan::testing
