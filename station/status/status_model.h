#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/strike_record.h"
#include "station/base/delivery_statistics.h"
#include "station/base/gps_status.h"
#include "station/base/station_observer.h"
#include "station/status/event_stream.h"

namespace orvan {

// The clocks of the status model: wall time for log stamps and chart points,
// the steady clock for the poll cadence. Tests set both.
struct StatusClocks {
  std::function<std::int64_t()> unix_ms;  // milliseconds since 1970, UTC
  std::function<std::chrono::steady_clock::time_point()> steady;
  static StatusClocks Real();
};

// What the operator window shows, and more, kept for the status page: fed by
// the page seams (through the forwarding front end) and by the main cycle's
// observer. Every change is also sent to the open pages as an event. All
// operations are safe from any thread.
class StatusModel final : public StationObserver {
 public:
  static constexpr std::size_t kSessionLogLines = 2000;
  static constexpr std::size_t kActivityPoints = 8640;  // 24 hours, 10 s apart
  static constexpr std::size_t kCapturePoints = kWordsPerHalf;
  static constexpr std::chrono::milliseconds kPollInterval{50};
  // Upper bounds of the poll lag histogram, in seconds.
  static constexpr std::array<double, 10> kLagBounds = {0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,  0.1,    0.25,  0.5,  1.0};

  struct Versions {
    std::string product_line;  // as the window shows it, "Orvanwatch v1.0.0.0"
    std::string version;       // "1.0.0"
  };

  StatusModel(Versions versions, StatusClocks clocks = StatusClocks::Real());

  // The page seams.
  void AppendLine(const std::string& text);
  void AddServer(const std::string& server, const std::string& port);
  void RemoveServer(const std::string& server);
  void SetServerStatus(const std::string& server, const std::string& status);
  void ShowGpsStatus(const GpsStatus& status);
  void AddActivityPoint(double value);
  void SetDetectorNumber(std::int16_t number);

  // The main cycle.
  void OnCaptureRouted(const StrikeRecord& record, CaptureRouting routing) override;
  void OnPollTick() override;

  // Where the display client count and the delivery counters come from;
  // both optional, read on the UI thread once a second.
  void SetDisplayClientCounter(std::function<std::size_t()> counter);
  void SetDeliveryStatistics(const DeliveryStatistics* statistics);

  // The whole state as JSON (the /api/status document).
  std::string StatusJson() const;
  // The Prometheus text exposition (/metrics).
  std::string MetricsText() const;
  // A live stream that starts with the whole state ("state" event).
  std::unique_ptr<EventStream::Reader> Subscribe(std::function<void()> wake);
  EventStream& events() { return events_; }

 private:
  enum CaptureKind { kSpontaneous, kForced, kGpsRefresh, kCaptureKinds };
  struct Row {
    std::string server, port, status;
  };
  struct Capture {
    std::uint64_t number = 0;  // captures handled since start, this one included
    CaptureKind kind = kSpontaneous;
    std::int64_t unix_ms = 0;
    StrikeRecord record;
    GpsStatus gps;
  };
  struct Counters {
    std::array<std::uint64_t, kCaptureKinds> captures{};
    std::size_t display_clients = 0;
    std::vector<ConsumerDelivery> consumers;
  };

  std::string StateJsonLocked() const;
  std::string ConnectionsJsonLocked() const;
  std::string CountersJsonLocked() const;
  std::string CaptureJsonLocked() const;
  void SetGpsLocked(const GpsStatus& status);
  std::vector<Row>::iterator FindRow(const std::string& server);
  void SampleCounters();

  const Versions versions_;
  const StatusClocks clocks_;
  const std::int64_t started_unix_ms_;
  EventStream events_;

  mutable std::mutex mutex_;
  std::deque<std::string> log_;  // newest first
  std::vector<Row> rows_;
  std::optional<GpsStatus> gps_;
  std::deque<std::pair<std::int64_t, double>> activity_;
  std::optional<std::int16_t> detector_number_;
  std::optional<Capture> capture_;
  Counters counters_;
  std::uint64_t captures_handled_ = 0;
  std::array<std::uint64_t, kLagBounds.size()> lag_buckets_{};  // not cumulative
  std::uint64_t lag_count_ = 0;
  double lag_sum_ = 0;
  double worst_gap_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_tick_;
  int ticks_to_sample_ = 0;

  // UI thread only.
  std::function<std::size_t()> display_client_counter_;
  const DeliveryStatistics* delivery_ = nullptr;
};

}  // namespace orvan
