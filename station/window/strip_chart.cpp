/*
 * Converts between time_t and fractional chart days, and draws CStrip: a deque of points bounded
 * by capacity_, an x window that AddPoint scrolls forward, and a set y range. Every setter calls
 * update(), so paintEvent redraws from the current state. paintEvent asks ShownYAxis for the y
 * axis, sizes the left margin to the widest y label, then draws x grid lines aligned to local time
 * with labels from Label, y grid lines, the frame and last the trace, clipped to the plot.
 */
#include "station/window/strip_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace orvan {
namespace {

constexpr std::time_t kAxisOrigin = 946684800;  // 1 January 2000, 00:00 UTC
constexpr double kSecondsPerDay = 86400.0;

// A grid step rounded up to 1, 2, 2.5 or 5 times a power of ten.
double RoundStep(double raw) {
  // Zero, negative, NaN or infinite input gives 1. Example: 12.6 has magnitude 10; 1×10 is too
  // small, 2×10 = 20 is returned.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
    // The tiny tolerance keeps an exact 2.5 from rising to 5 through rounding error in the
    // logarithm.
    if (factor * magnitude >= raw * (1 - 1e-12)) return factor * magnitude;
  }
  // Reached for raws above five times the magnitude, e.g. 7 gives 10.
  return 10 * magnitude;
}

// Seconds east of UTC of the local time at a moment.
long UtcOffset(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // tm_gmtoff includes any daylight saving in force at that moment.
  return local.tm_gmtoff;
}

}  // namespace

double ChartDayNumber(std::time_t when) { return static_cast<double>(when - kAxisOrigin) / kSecondsPerDay; }

std::time_t ChartMoment(double day_number) {
  // Rounds to the nearest second; e.g. 0.5 gives kAxisOrigin + 43200.
  return kAxisOrigin + static_cast<std::time_t>(std::llround(day_number * kSecondsPerDay));
}

CStrip::CStrip(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, Qt::white);
  setPalette(background);
}

void CStrip::SetCapacity(std::size_t points) {
  capacity_ = points;
  while (points_.size() > capacity_) points_.pop_front();
  update();
}

void CStrip::SetXRange(double first, double last) {
  // Swapped arguments are accepted; the same holds for SetYRange.
  x_first_ = std::min(first, last);
  x_last_ = std::max(first, last);
  update();
}

void CStrip::SetGridInterval(double days) {
  // A non-positive interval is ignored and the previous one kept.
  if (days > 0) grid_interval_ = days;
  update();
}

void CStrip::SetLabelFormat(const std::string& format) {
  label_format_ = format;
  update();
}

void CStrip::SetYRange(double low, double high) {
  y_low_ = std::min(low, high);
  y_high_ = std::max(low, high);
  update();
}

void CStrip::SetTraceColor(const QColor& color) {
  trace_color_ = color;
  update();
}

void CStrip::AddPoint(double x, double y) {
  // With capacity 0 every point is discarded and the x window does not move.
  if (capacity_ == 0) return;
  points_.push_back({x, y});
  while (points_.size() > capacity_) points_.pop_front();
  // The window keeps its width: first 0, last 1 and a point at 1.25 give 0.25 to 1.25.
  if (x > x_last_) {
    const double span = x_last_ - x_first_;
    x_last_ = x;
    x_first_ = x - span;
  }
  update();
}

CStrip::YAxis CStrip::ShownYAxis() const {
  double low = y_low_;
  double high = y_high_;
  for (const Point& point : points_) {
    if (point.x < x_first_ || !std::isfinite(point.y)) continue;
    low = std::min(low, point.y);
    high = std::max(high, point.y);
  }
  // No points and a set range with low at or above high leave a width of 1.
  if (!(high > low)) high = low + 1;
  // The set range stays exactly as set while every value fits in it.
  if (low == y_low_ && high == y_high_) return {low, high, (high - low) / 5};
  const double step = RoundStep((high - low) / 5);
  // Example: set 0 to 50 and a point at 63: RoundStep(12.6) is 20, so the axis runs 0 to 80.
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

std::string CStrip::Label(double x) const {
  const std::time_t moment = ChartMoment(x);
  std::tm local{};
  localtime_r(&moment, &local);
  char text[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty label.
  const std::size_t length = std::strftime(text, sizeof text, label_format_.c_str(), &local);
  return std::string(text, length);
}

void CStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const YAxis axis = ShownYAxis();
  const QFontMetrics metrics(font());
  int label_width = 0;
  // Half a step of slack lets the top value be reached despite summing error.
  for (double value = axis.low; value <= axis.high + axis.step / 2; value += axis.step) {
    label_width = std::max(label_width, metrics.horizontalAdvance(QString::number(value, 'g', 6)));
  }
  const int left = label_width + 8;
  const int bottom_margin = metrics.height() + 6;
  const QRect plot(left, 6, width() - left - 14, height() - bottom_margin - 12);
  // A widget too small for a plot shows only its white background.
  if (plot.width() <= 0 || plot.height() <= 0) return;

  // An empty x window is given a span of 1 so the mapping never divides by zero.
  const double x_span = x_last_ - x_first_ > 0 ? x_last_ - x_first_ : 1;
  const double y_span = axis.high - axis.low;
  const auto to_x = [&](double x) { return plot.left() + (x - x_first_) / x_span * plot.width(); };
  const auto to_y = [&](double y) { return plot.bottom() - (y - axis.low) / y_span * plot.height(); };

  // Grid lines on the local clock's whole intervals; a label every fourth.
  const double offset = static_cast<double>(UtcOffset(ChartMoment(x_last_))) / kSecondsPerDay;
  // The local offset is taken at x_last_ only; a daylight saving change inside the window shifts
  // lines before it.
  const double first_line = std::ceil((x_first_ + offset) / grid_interval_) * grid_interval_ - offset;
  // The index counts whole local intervals, so with half-hour steps labels fall every two local
  // hours.
  long long line = std::llround((first_line + offset) / grid_interval_);
  for (double x = first_line; x <= x_last_ + 1e-9; x += grid_interval_, ++line) {
    const int at = static_cast<int>(to_x(x));
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(at, plot.top(), at, plot.bottom());
    if (line % 4 == 0) {
      painter.setPen(Qt::black);
      const QString label = QString::fromStdString(Label(x));
      painter.drawText(at - metrics.horizontalAdvance(label) / 2, plot.bottom() + metrics.ascent() + 4, label);
    }
  }
  for (double value = axis.low; value <= axis.high + axis.step / 2; value += axis.step) {
    const int at = static_cast<int>(std::lround(to_y(value)));
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(plot.left(), at, plot.right(), at);
    painter.setPen(Qt::black);
    const QString label = QString::number(value, 'g', 6);
    painter.drawText(plot.left() - metrics.horizontalAdvance(label) - 4, at + metrics.ascent() / 2, label);
  }
  painter.setPen(Qt::black);
  painter.drawRect(plot);

  QPainterPath trace;
  bool started = false;
  for (const Point& point : points_) {
    // Skipped points break the path, so no line bridges a gap.
    if (point.x < x_first_ || !std::isfinite(point.y)) {
      started = false;
      continue;
    }
    const QPointF at(to_x(point.x), to_y(point.y));
    if (started) {
      trace.lineTo(at);
    } else {
      trace.moveTo(at);
      started = true;
    }
  }
  // to_x(x_last_) lies one pixel past plot.right(), so the clip is widened to keep the newest
  // point.
  painter.setClipRect(plot.adjusted(0, 0, 1, 1));
  painter.setPen(QPen(trace_color_, 1));
  painter.drawPath(trace);
}

}  // namespace orvan
