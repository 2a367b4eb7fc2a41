#pragma once

#include <QWidget>

#include "station/base/front_end.h"
#include "station/window/strip_chart.h"

namespace orvan {

// The Activity History page: the station's activity rate over the last 24
// hours, one point every 10 s.
class CActivityPage : public QWidget, public ActivityView {
 public:
  static constexpr std::size_t kPoints = 8640;  // 24 hours of points 10 s apart

  explicit CActivityPage(QWidget* parent = nullptr);

  void AddActivityPoint(double value) override;
  CStrip& strip() { return *strip_; }

 private:
  CStrip* strip_;
};

}  // namespace orvan
