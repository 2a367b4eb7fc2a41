/*
 * Holds the station host and port under a mutex, so the receive thread reads a consistent pair
 * while the display thread changes it.
 */
#include "cardlib/station_address.h"

#include <cstring>

namespace orvan::zephrin {

void StationAddress::Set(const char* host, int port) {
  std::lock_guard lock(mutex_);
  // A null host gives an empty host text; strnlen looks at no more than 79 bytes.
  host_ = host == nullptr ? std::string() : std::string(host, ::strnlen(host, kHostBufferSize - 1));
  port_ = port;
}

std::string StationAddress::Host() const {
  std::lock_guard lock(mutex_);
  return host_;
}

int StationAddress::Port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

}  // namespace orvan::zephrin
