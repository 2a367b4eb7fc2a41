#pragma once

#include <QWidget>

#include "station/base/front_end.h"
#include "station/window/strip_chart.h"
#include "station/window/template_page.h"
#include "station/window/wall_clock.h"

namespace orvan {

// The Activity History page: the station's activity rate over the last 24
// hours, one point every 10 s.
class CActivityPage : public CTemplatePage, public ActivityView {
 public:
  static constexpr std::size_t kPoints = 8640;  // 24 hours of points 10 s apart

  explicit CActivityPage(const WallClock& clock = SystemWallClock::Instance(), QWidget* parent = nullptr);

  void AddActivityPoint(double value) override;
  CStrip& strip() { return *strip_; }

 private:
  const WallClock& clock_;
  CStrip* strip_;
};

}  // namespace orvan
