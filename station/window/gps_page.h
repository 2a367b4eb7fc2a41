#pragma once

#include <QColor>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "station/base/front_end.h"
#include "station/base/gps_text.h"
#include "station/window/template_page.h"

class QFrame;
class QLabel;
class QProgressBar;

namespace orvan {

// The GPS Information page: date and time, position, height and the signal
// strength of the twelve receiver channels. While shown it keeps the GPS
// refresh timer running.
class CGpsPage : public CTemplatePage, public GpsView {
 public:
  static constexpr int kChannels = 12;
  static constexpr std::uint32_t kRefreshIntervalMs = 3000;
  static inline const QColor kTrackingColor{0, 255, 0};
  static inline const QColor kIdleColor{190, 190, 190};

  CGpsPage(TimerHost& timers, QWidget* parent = nullptr);

  bool IsVisible() const override { return visible_; }
  void ShowGpsStatus(const GpsStatus& status) override;

  // The page itself being shown or hidden (not its window going to the tray).
  void setVisible(bool visible) override;

  // For the window's tests and for reading the page back.
  std::string Text(int field) const;  // 0 date/time .. 5 height, in the table's order
  int BarValue(int channel) const;    // channel 1..12
  QColor BarColor(int channel) const;
  QFrame& vertical_axis() const { return *axes_[0]; }
  QFrame& horizontal_axis() const { return *axes_[1]; }

 private:
  TimerHost& timers_;
  bool visible_ = false;
  std::array<QLabel*, 6> texts_{};
  std::array<QProgressBar*, kChannels> bars_{};
  std::array<QFrame*, 2> axes_{};
};

}  // namespace orvan
