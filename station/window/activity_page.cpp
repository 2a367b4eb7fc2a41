/*
 * Shows activity on a strip chart whose x axis spans the 24 hours before construction, in chart
 * day numbers; each point added later is stamped with the clock's current time.
 */
#include "station/window/activity_page.h"

namespace orvan {

CActivityPage::CActivityPage(const WallClock& clock, QWidget* parent)
    : CTemplatePage(parent), clock_(clock), strip_(Place(new CStrip, 5, 5, 286, 133)) {
  const std::time_t now = clock_.Now();
  strip_->SetTraceColor(QColor(0, 0, 255));
  strip_->SetXRange(ChartDayNumber(now - 24 * 60 * 60), ChartDayNumber(now));
  strip_->SetCapacity(kPoints);
  // One forty-eighth of a day gives a grid line every 30 minutes.
  strip_->SetGridInterval(1.0 / 48);
  strip_->SetLabelFormat("%I:%M");
  strip_->SetYRange(0.0, 50.0);
}

void CActivityPage::AddActivityPoint(double value) { strip_->AddPoint(ChartDayNumber(clock_.Now()), value); }

}  // namespace orvan
