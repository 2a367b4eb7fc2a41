#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync/tick_clock.h"
#include "station/base/front_end.h"

namespace orvan::testing {

// Session Log lines as given (no time stamp), from any thread.
class FakeSessionLog final : public SessionLog {
 public:
  void AppendLine(const std::string& text) override;
  std::vector<std::string> lines() const;
  bool Contains(const std::string& text) const;
  std::size_t Count(const std::string& text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class FakeConnectionsView final : public ConnectionsView {
 public:
  struct Row {
    std::string server, port, status;
  };
  void AddServer(const std::string& server, const std::string& port) override;
  void RemoveServer(const std::string& server) override;
  void SetServerStatus(const std::string& server, const std::string& status) override;
  const std::vector<Row>& rows() const { return rows_; }
  const Row* Find(const std::string& server) const;

 private:
  std::vector<Row> rows_;
};

class FakePages final : public GpsView, public ActivityView, public DetectorNumberView {
 public:
  bool IsVisible() const override { return gps_visible; }
  void ShowGpsStatus(const GpsStatus& status) override { gps_shown.push_back(status); }
  void AddActivityPoint(double value) override { activity_points.push_back(value); }
  void SetDetectorNumber(std::int16_t number) override { detector_number = number; }

  bool gps_visible = false;
  std::vector<GpsStatus> gps_shown;
  std::vector<double> activity_points;
  std::optional<std::int16_t> detector_number;
};

class FakePrompter final : public Prompter {
 public:
  struct Message {
    std::string text, caption;
    Icon icon;
  };
  void ShowMessage(const std::string& text, const std::string& caption, Icon icon) override {
    messages.push_back({text, caption, icon});
  }
  bool AskYesNo(const std::string& text, const std::string&) override {
    questions.push_back(text);
    return answer_yes;
  }
  std::vector<Message> messages;
  std::vector<std::string> questions;
  bool answer_yes = true;
};

// Window timers on a manual clock: Advance moves the clock and delivers each
// timer tick in time order to the handler, as a window's timer messages would
// arrive, without sleeping.
class ManualTimerHost final : public TimerHost {
 public:
  explicit ManualTimerHost(ManualTickClock& clock) : clock_(clock) {}
  void SetTimer(int id, std::uint32_t interval_ms) override;
  void KillTimer(int id) override;
  bool IsSet(int id) const { return timers_.count(id) != 0; }
  std::optional<std::uint32_t> Interval(int id) const;
  void set_handler(std::function<void(int)> handler) { handler_ = std::move(handler); }
  void Advance(std::uint32_t ms);

 private:
  struct Timer {
    std::uint32_t interval;
    std::uint64_t due;
  };
  ManualTickClock& clock_;
  std::uint64_t now_ = 0;  // not wrapping, unlike the tick clock
  std::map<int, Timer> timers_;
  std::function<void(int)> handler_;
};

// Keeps posted work until the test runs it on its own thread.
class QueuedDispatcher final : public UiDispatcher {
 public:
  void Post(std::function<void()> work) override;
  std::size_t RunPending();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

// All the fakes as one front end.
struct FakeFrontEnd {
  explicit FakeFrontEnd(ManualTickClock& clock) : timers(clock) {}
  FakeSessionLog log;
  FakeConnectionsView connections;
  FakePages pages;
  FakePrompter prompter;
  ManualTimerHost timers;
  QueuedDispatcher dispatcher;
  FrontEnd front_end{log, connections, pages, pages, pages, prompter, timers, dispatcher};
};

}  // namespace orvan::testing
