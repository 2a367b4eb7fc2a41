/*
 * Runs the station from start-up to shutdown. Start opens and checks the card, then the
 * configuration, then the I/O loop, uplink and display service, then starts the card and timers.
 * OnTimer dispatches each timer tick, and the poll tick hands ready captures to the capture
 * handler. The capture handler calls back through the private CaptureRoutes overrides to queue
 * records and to handle the first capture. StopAndExit and Shutdown end the run; Shutdown is
 * guarded so that only its first call stops anything.
 */
#include "station/core/station.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/profile/profile.h"

namespace orvan {
namespace {

// With kStatusRefreshTicks at 20, the 50 ms poll refreshes the central processor statuses about
// once a second.
constexpr std::uint32_t kPollIntervalMs = 50;
// Every 10 s the activity meter's average becomes a point on the activity display.
constexpr std::uint32_t kRateIntervalMs = 10000;
constexpr std::uint32_t kPeriodicTriggerIntervalMs = 300000;
constexpr int kStatusRefreshTicks = 20;
constexpr char kForcedTriggerIntervalKey[] = "DisplayForcedTriggerIntervalMs";
constexpr std::uint32_t kDefaultForcedTriggerIntervalMs = 1000;
// An hour; far below where the wrapping tick count could no longer tell.
constexpr std::uint32_t kLongestForcedTriggerIntervalMs = 3600000;

}  // namespace

// Members are built in declaration order. options_ is moved in before card_ reads open_card and
// hive_path from it. meter_ and card_ exist before capture_handler_, which takes both.
Station::Station(FrontEnd& front_end, const TickClock& clock, StationOptions options)
    : front_end_(front_end),
      options_(std::move(options)),
      clock_(clock),
      meter_(clock),
      card_(options_.open_card, options_.hive_path),
      capture_handler_(card_, front_end.gps, *this, meter_) {}

// Shutdown is guarded, so an earlier explicit call and this one do the work only once.
Station::~Station() { Shutdown(); }

Station::StartResult Station::Start() {
  // The notes are gathered first but logged after the "Started" line, so that line stays first.
  const std::vector<std::string> registry_notes = CheckRegistryFile(options_.hive_path);
  configuration_path_ = LocateConfiguration(options_.hive_path);
  front_end_.session_log.AppendLine("Orvan Started.");
  for (const std::string& note : registry_notes) front_end_.session_log.AppendLine(note);
  meter_.Init(1);

  if (!card_.Open()) {
    front_end_.prompter.ShowMessage("Error opening Skyrana card", kStationCaption, Prompter::Icon::Error);
    // Marks the card as not open, so Shutdown later skips closing a card that never opened.
    card_.set_opened(false);
    return StartResult::NoCard;
  }
  card_.set_opened(true);
  if (!card_.HasTimestampOption()) {
    front_end_.prompter.ShowMessage("Timestamp Option is not installed!", "Orvan Detector", Prompter::Icon::Error);
    // Cleared before Close, so Shutdown does not close the card a second time.
    card_.set_opened(false);
    card_.Close();
    return StartResult::NoTimestampOption;
  }

  bind_address_ = CheckConfiguration(configuration_path_, front_end_.session_log, front_end_.prompter,
                                     options_.installation);
  front_end_.session_log.AppendLine("Listening for display clients on " + bind_address_ + " @ " +
                                    std::to_string(kDisplayPort));

  // The loop must exist before the uplink and display service, which both take its pointer.
  io_loop_ = std::make_unique<net::EventLoop>();
  SessionLog& log = front_end_.session_log;
  io_loop_->SetErrorReporter([&log](const std::string& what) { log.AppendLine("Connection error: " + what); });
  DisplayServiceOptions display_options;
  display_options.max_clients = ReadMaxDisplayClients(configuration_path_, kDefaultMaxDisplayClients);
  // Room for every display client the setting allows, the central
  // processors and the station's own files.
  net::RaiseDescriptorLimit(display_options.max_clients + 64);
  std::string reason;
  // A failed start is only logged; start-up goes on and still returns Running.
  if (!io_loop_->Start(&reason)) log.AppendLine("Unable to start the connection thread: " + reason);

  uplink_ = std::make_unique<CentralProcessorUplink>(front_end_.session_log, front_end_.connections,
                                                     front_end_.timers, configuration_path_,
                                                     configuration_lock_, [this] { card_.ForceTrigger(false, true); },
                                                     UplinkTimings{}, io_loop_.get());
  DisplayCommands commands{[this](int level) { capture_handler_.SetClientSquelch(level); },
                           [this] { card_.ForceTrigger(false, true); },
                           std::make_shared<ForcedTriggerLimiter>(clock_, ReadForcedTriggerInterval())};
  display_ = std::make_unique<DisplayClientService>(front_end_.session_log, front_end_.dispatcher, commands,
                                                    options_.display_port, display_options, io_loop_.get());

  // From here the order is: arm and start the card, then start the poll and rate timers, then
  // listen for display clients. Next the handler is told to expect the first capture and a trigger
  // is forced to ask for one at once. OnFirstCapture later starts the central processor
  // connections.
  card_.Rearm(kRegistrySquelch);
  card_.Start();
  front_end_.timers.SetTimer(timer_id::kPoll, kPollIntervalMs);
  poll_timer_set_ = true;
  front_end_.timers.SetTimer(timer_id::kRate, kRateIntervalMs);
  display_->StartListener(bind_address_);
  capture_handler_.ExpectFirstCapture();
  card_.ForceTrigger(false, true);
  front_end_.timers.SetTimer(timer_id::kPeriodicTrigger, kPeriodicTriggerIntervalMs);
  return StartResult::Running;
}

std::uint32_t Station::ReadForcedTriggerInterval() const {
  // Strictly a number: a typo must not turn the limit off, as atoi's 0 would.
  const std::string text =
      profile::GetString(configuration_path_, kConfigurationSection, kForcedTriggerIntervalKey, "", 64);
  std::uint32_t interval = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), interval);
  // For example, "250" gives 250. "250ms", "-5", an overflowing number or an empty value all give
  // the default 1000.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return kDefaultForcedTriggerIntervalMs;
  // "7200000" is capped to 3600000, while "0" passes through unchanged.
  return std::min(interval, kLongestForcedTriggerIntervalMs);
}

std::vector<ConsumerDelivery> Station::DeliverySnapshot() const {
  std::vector<ConsumerDelivery> all;
  // The central processors come first and the display clients are appended after them.
  if (uplink_) all = uplink_->DeliverySnapshot();
  if (display_) {
    std::vector<ConsumerDelivery> clients = display_->DeliverySnapshot();
    all.insert(all.end(), std::make_move_iterator(clients.begin()), std::make_move_iterator(clients.end()));
  }
  return all;
}

std::optional<std::uint16_t> Station::WaitUntilDisplayListening(std::chrono::milliseconds timeout) const {
  if (!display_) return std::nullopt;
  return display_->WaitUntilListening(timeout);
}

void Station::OnTimer(int id) {
  switch (id) {
    case timer_id::kPoll:
      OnPollTimer();
      break;
    case timer_id::kRate:
      // The meter's 10 s average, as a double, becomes one point on the activity display.
      front_end_.activity.AddActivityPoint(static_cast<double>(meter_.Average()));
      break;
    case timer_id::kPeriodicTrigger:
      card_.ForceTrigger(false, true);
      break;
    case timer_id::kInbox:
      if (uplink_) uplink_->TakeInboxMessages();
      break;
    case timer_id::kGpsRefresh:
      card_.ForceTrigger(false, false);
      break;
    default:
      break;
  }
}

void Station::OnPollTimer() {
  if (card_.IsCaptureReady()) {
    // Handling the capture resets the forward flags, so the routing is read first.
    const CaptureRouting routing{card_.forward_to_displays(), card_.forward_to_central()};
    capture_handler_.HandleCapture();
    if (options_.observer) options_.observer->OnCaptureRouted(capture_handler_.capture_buffer(), routing);
  }
  // Starts at 20 and is reset to 20, so the refresh runs on every twentieth poll tick.
  if (--status_countdown_ <= 0) {
    status_countdown_ = kStatusRefreshTicks;
    if (uplink_) uplink_->RefreshStatuses();
  }
  // Called on every poll tick, whether or not a capture was ready.
  if (options_.observer) options_.observer->OnPollTick();
}

void Station::OnFirstCapture(std::int16_t detector_number) {
  // Reached from the capture handler through CaptureRoutes. The detector number is set on the
  // uplink and shown on the front end before the connections start, so they start with it known.
  uplink_->SetDetectorNumber(detector_number);
  front_end_.detector_number.SetDetectorNumber(detector_number);
  uplink_->StartConnections();
}

void Station::QueueForDisplayClients(const StrikeRecord& record) {
  if (display_) display_->QueueRecord(record);
}

void Station::QueueForCentralProcessors(const StrikeRecord& record) {
  if (uplink_) uplink_->QueueRecord(record);
}

bool Station::StopAndExit() {
  // A No changes nothing and the station keeps running.
  if (!front_end_.prompter.AskYesNo("Are you sure you want to stop your Orvan Detector?", kStationCaption)) {
    return false;
  }
  // Only the periodic trigger stops here; the poll timer runs on until Shutdown.
  front_end_.timers.KillTimer(timer_id::kPeriodicTrigger);
  return true;
}

void Station::Shutdown() {
  // Set before any step, so a second call, such as the destructor's after main's, returns at once.
  if (shut_down_) return;
  shut_down_ = true;
  if (display_) {
    display_->StopListener();
    display_->StopAllClients();
  }
  if (uplink_) uplink_->StopConnections();
  // The poll timer is killed only if Start got far enough to set it; the card is closed only if it
  // is marked open.
  if (poll_timer_set_) front_end_.timers.KillTimer(timer_id::kPoll);
  if (card_.opened()) card_.Close();
}

}  // namespace orvan
