#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "station/base/gps_status.h"

// The seams between the station and whatever shows it: the Qt window, the
// headless console, or a test. The station core holds references to these and
// never knows which front end it runs under.
namespace orvan {

// The Session Log page. AppendLine may be called from any thread; it must
// never block a worker in a way that can stall shutdown.
class SessionLog {
 public:
  virtual ~SessionLog() = default;
  virtual void AppendLine(const std::string& text) = 0;
};

// The Connections page, rows keyed by server text without regard to case.
class ConnectionsView {
 public:
  virtual ~ConnectionsView() = default;
  virtual void AddServer(const std::string& server, const std::string& port) = 0;
  virtual void RemoveServer(const std::string& server) = 0;
  virtual void SetServerStatus(const std::string& server, const std::string& status) = 0;
};

// The GPS Information page.
class GpsView {
 public:
  virtual ~GpsView() = default;
  virtual bool IsVisible() const = 0;
  virtual void ShowGpsStatus(const GpsStatus& status) = 0;
};

// The Activity History page.
class ActivityView {
 public:
  virtual ~ActivityView() = default;
  virtual void AddActivityPoint(double value) = 0;
};

// The main window's detector number field.
class DetectorNumberView {
 public:
  virtual ~DetectorNumberView() = default;
  virtual void SetDetectorNumber(std::int16_t number) = 0;
};

// Message boxes, with the exact texts and captions.
class Prompter {
 public:
  enum class Icon { None, Error };
  virtual ~Prompter() = default;
  virtual void ShowMessage(const std::string& text, const std::string& caption, Icon icon) = 0;
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

// Window timers by id, delivered to the station's timer handler on the UI
// thread.
class TimerHost {
 public:
  virtual ~TimerHost() = default;
  virtual void SetTimer(int id, std::uint32_t interval_ms) = 0;
  virtual void KillTimer(int id) = 0;
};

// Hands work to the UI thread (commands of display clients). Post must be
// callable from any thread and must not wait for the UI thread.
class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  virtual void Post(std::function<void()> work) = 0;
};

// Timer ids of the main window.
namespace timer_id {
inline constexpr int kGpsRefresh = 102;
inline constexpr int kRate = 103;
inline constexpr int kPeriodicTrigger = 106;
inline constexpr int kPoll = 107;
inline constexpr int kInbox = 108;
}  // namespace timer_id

// Everything the station needs of a front end, handed down as one bundle.
struct FrontEnd {
  SessionLog& session_log;
  ConnectionsView& connections;
  GpsView& gps;
  ActivityView& activity;
  DetectorNumberView& detector_number;
  Prompter& prompter;
  TimerHost& timers;
  UiDispatcher& dispatcher;
};

}  // namespace orvan
