#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/event_loop.h"
#include "platform/pci/card_source.h"
#include "platform/sync/tick_clock.h"
#include "station/base/activity_meter.h"
#include "station/base/configuration.h"
#include "station/base/delivery_statistics.h"
#include "station/base/front_end.h"
#include "station/base/station_observer.h"
#include "station/card/capture_handler.h"
#include "station/card/detector_card.h"
#include "station/display/display_client_service.h"
#include "station/uplink/central_processor_uplink.h"

namespace orvan {

// The mutex name of the single-instance guard.
inline constexpr char kInstanceMutexName[] = "{909f5595-3d3d-4d77-9159-3b6e3d407806}";
inline constexpr char kAlreadyRunningText[] =
    "Orvanwatch Already Running.\nClick on the lightning bolt in your system tray (lower right corner)";
inline constexpr char kStationCaption[] = "Kestrane Orvan Detector";
inline constexpr std::uint16_t kDisplayPort = 9736;

// What a station is started with, besides its front end.
struct StationOptions {
  DetectorCard::Opener open_card;  // finds and opens the first card
  std::string hive_path;           // the registry file
  InstallationSettings installation;
  std::uint16_t display_port = kDisplayPort;
  StationObserver* observer = nullptr;  // optional: watches captures and poll ticks
};

// The station's run-time state and main cycle: start-up in its fixed order,
// the timer actions, the first-capture steps, and the orderly shutdown. Plain
// C++; it reaches the operator only through the front end.
class Station : private CaptureRoutes, public DeliveryStatistics {
 public:
  enum class StartResult { Running, NoCard, NoTimestampOption };

  Station(FrontEnd& front_end, const TickClock& clock, StationOptions options);
  ~Station() override;
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  StartResult Start();
  void OnTimer(int id);
  // Asks the operator; on Yes stops the periodic trigger and returns true:
  // the front end then ends its loop and calls Shutdown.
  bool StopAndExit();
  // Display listener, display clients, central processors, poll timer, then
  // the card. Safe to call more than once.
  void Shutdown();

  const std::string& configuration_path() const { return configuration_path_; }
  const std::string& bind_address() const { return bind_address_; }
  DetectorCard& card() { return card_; }
  // The port the display listener bound, once it listens (after Start).
  std::optional<std::uint16_t> WaitUntilDisplayListening(std::chrono::milliseconds timeout) const;
  // Callable from any thread while the station lives.
  std::size_t DisplayClientCount() const { return display_ ? display_->ClientCount() : 0; }
  // The central processors' slots, then the connected display clients.
  // Callable from any thread while the station lives.
  std::vector<ConsumerDelivery> DeliverySnapshot() const override;

 private:
  void OnFirstCapture(std::int16_t detector_number) override;
  void QueueForDisplayClients(const StrikeRecord& record) override;
  void QueueForCentralProcessors(const StrikeRecord& record) override;
  void OnPollTimer();
  // How long a display client's forced trigger makes its next ones wait:
  // DisplayForcedTriggerIntervalMs in orvan.ini, a decimal number of
  // milliseconds (at most an hour), 0 for no limit; 1000 when missing or not
  // a number.
  std::uint32_t ReadForcedTriggerInterval() const;

  FrontEnd& front_end_;
  StationOptions options_;
  const TickClock& clock_;
  ActivityMeter meter_;
  DetectorCard card_;
  CaptureHandler capture_handler_;
  std::mutex configuration_lock_;
  std::string configuration_path_;
  std::string bind_address_;
  // The one thread that serves the display port and the central
  // processors; declared first so it outlives both.
  std::unique_ptr<net::EventLoop> io_loop_;
  std::unique_ptr<CentralProcessorUplink> uplink_;
  std::unique_ptr<DisplayClientService> display_;
  int status_countdown_ = 20;
  bool poll_timer_set_ = false;
  bool shut_down_ = false;
};

}  // namespace orvan
