#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/portio/port_io.h"

namespace orvan::portio {

// A PortIo for tests: records every access in order and answers reads from
// a script per port (then from a fixed value per port, 0 unless set).
class RecordingPortIo final : public PortIo {
 public:
  enum class Op { Read, Write };
  struct Access {
    Op op;
    std::uint16_t port;
    std::uint8_t value;
    friend bool operator==(const Access&, const Access&) = default;
  };

  std::uint8_t Read8(std::uint16_t port) override;
  void Write8(std::uint16_t port, std::uint8_t value) override;

  // The next reads of the port return these values, in order.
  void ScriptReads(std::uint16_t port, std::vector<std::uint8_t> values);
  // Reads of the port return this once its script has run out.
  void SetReadValue(std::uint16_t port, std::uint8_t value);

  std::vector<Access> Accesses() const;
  void ClearAccesses();

 private:
  mutable std::mutex mutex_;
  std::vector<Access> accesses_;
  std::map<std::uint16_t, std::deque<std::uint8_t>> scripts_;
  std::map<std::uint16_t, std::uint8_t> fixed_;
};

}  // namespace orvan::portio
