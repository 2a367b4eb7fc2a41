#include "station/window/activity_page.h"

#include <QVBoxLayout>
#include <ctime>

namespace orvan {

CActivityPage::CActivityPage(QWidget* parent) : QWidget(parent), strip_(new CStrip(this)) {
  const std::time_t clock_now = std::time(nullptr);
  std::tm now{};
  localtime_r(&clock_now, &now);
  // A day earlier by the calendar; the chart's own axis may see more than one
  // day between them at the end of a short month.
  std::tm day_before = now;
  day_before.tm_hour -= 24;
  day_before.tm_isdst = -1;
  std::mktime(&day_before);
  strip_->SetTraceColor(QColor(0, 0, 255));
  strip_->SetXRange(ChartDayNumber(day_before), ChartDayNumber(now));
  strip_->SetCapacity(kPoints);
  strip_->SetGridInterval(1.0 / 48);
  strip_->SetLabelFormat("%I:%M");
  strip_->SetYRange(0.0, 50.0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(strip_);
}

void CActivityPage::AddActivityPoint(double value) { strip_->AddPoint(ChartDayNumberNow(), value); }

}  // namespace orvan
