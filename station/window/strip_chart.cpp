#include "station/window/strip_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace orvan {

double ChartDayNumber(const std::tm& local) {
  const int year = local.tm_year + 1900;
  const int month = local.tm_mon + 1;
  return 365.0 * (year - 2000) + 31.0 * (month - 1) + (local.tm_mday - 1) + local.tm_hour / 24.0 +
         local.tm_min / 1440.0 + local.tm_sec / 86400.0;
}

double ChartDayNumberNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ChartDayNumber(local);
}

CStrip::CStrip(QWidget* parent) : QWidget(parent) {
  setMinimumSize(300, 150);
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
  x_first_ = std::min(first, last);
  x_last_ = std::max(first, last);
  update();
}

void CStrip::SetGridInterval(double days) {
  if (days > 0) grid_interval_ = days;
  update();
}

void CStrip::SetLabelFormat(const std::string& format) {
  label_format_ = format;
  update();
}

void CStrip::SetYRange(double low, double high) {
  y_low_ = low;
  y_high_ = high;
  update();
}

void CStrip::SetTraceColor(const QColor& color) {
  trace_color_ = color;
  update();
}

void CStrip::AddPoint(double x, double y) {
  if (capacity_ == 0) return;
  points_.push_back({x, y});
  while (points_.size() > capacity_) points_.pop_front();
  if (x > x_last_) {
    const double span = x_last_ - x_first_;
    x_last_ = x;
    x_first_ = x - span;
  }
  update();
}

std::string CStrip::Label(double x) const {
  const double fraction = x - std::floor(x);
  const int seconds = static_cast<int>(std::lround(fraction * 86400.0)) % 86400;
  std::tm time_of_day{};
  time_of_day.tm_hour = seconds / 3600;
  time_of_day.tm_min = seconds / 60 % 60;
  time_of_day.tm_sec = seconds % 60;
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, label_format_.c_str(), &time_of_day);
  return std::string(text, length);
}

void CStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QFontMetrics metrics(font());
  const int left = metrics.horizontalAdvance("000") + 8;
  const int bottom_margin = metrics.height() + 6;
  const QRect plot(left, 6, width() - left - 10, height() - bottom_margin - 12);
  if (plot.width() <= 0 || plot.height() <= 0) return;

  const double x_span = x_last_ - x_first_ > 0 ? x_last_ - x_first_ : 1;
  const double y_span = y_high_ - y_low_ > 0 ? y_high_ - y_low_ : 1;
  const auto to_x = [&](double x) { return plot.left() + (x - x_first_) / x_span * plot.width(); };
  const auto to_y = [&](double y) {
    const double clamped = std::clamp(y, y_low_, y_high_);
    return plot.bottom() - (clamped - y_low_) / y_span * plot.height();
  };

  // Grid every interval; a label every fourth line keeps them readable.
  painter.setPen(QColor(220, 220, 220));
  const double first_line = std::ceil(x_first_ / grid_interval_) * grid_interval_;
  int line = static_cast<int>(std::llround(first_line / grid_interval_));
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
  painter.setPen(Qt::black);
  for (int step = 0; step <= 5; ++step) {
    const double value = y_low_ + y_span * step / 5;
    const int at = static_cast<int>(to_y(value));
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(plot.left(), at, plot.right(), at);
    painter.setPen(Qt::black);
    const QString label = QString::number(value, 'g', 4);
    painter.drawText(plot.left() - metrics.horizontalAdvance(label) - 4, at + metrics.ascent() / 2, label);
  }
  painter.drawRect(plot);

  QPainterPath trace;
  bool started = false;
  for (const Point& point : points_) {
    if (point.x < x_first_) continue;
    const QPointF at(to_x(point.x), to_y(point.y));
    if (started) {
      trace.lineTo(at);
    } else {
      trace.moveTo(at);
      started = true;
    }
  }
  painter.setClipRect(plot);
  painter.setPen(QPen(trace_color_, 1));
  painter.drawPath(trace);
}

}  // namespace orvan
