#pragma once

#include <QColor>
#include <QWidget>
#include <ctime>
#include <deque>
#include <string>

namespace orvan {

// The chart's time axis: days since 1 January 2000, 00:00 UTC, counted in
// real time, so it runs on evenly through month and year ends and daylight
// saving changes. The labels show the local time of day of each x.
double ChartDayNumber(std::time_t when);
std::time_t ChartMoment(double day_number);

// A 24-hour strip chart: a bounded number of points, x in chart day numbers,
// local time labels on the x axis, and a y axis that grows beyond its set
// range to take every value shown. Drawn with QPainter.
class CStrip : public QWidget {
 public:
  struct Point {
    double x;
    double y;
  };

  explicit CStrip(QWidget* parent = nullptr);

  void SetCapacity(std::size_t points);
  void SetXRange(double first, double last);
  void SetGridInterval(double days);
  void SetLabelFormat(const std::string& format);
  // The range the y axis shows at the least.
  void SetYRange(double low, double high);
  void SetTraceColor(const QColor& color);
  // Appends a point; the oldest points fall off beyond the capacity, and the
  // x range scrolls so the newest point is its right end.
  void AddPoint(double x, double y);

  std::size_t capacity() const { return capacity_; }
  const std::deque<Point>& points() const { return points_; }
  double x_first() const { return x_first_; }
  double x_last() const { return x_last_; }
  double y_low() const { return y_low_; }
  double y_high() const { return y_high_; }
  double grid_interval() const { return grid_interval_; }
  const QColor& trace_color() const { return trace_color_; }

  // The y axis as drawn: the set range, widened to round numbers that take
  // every point in the x range.
  struct YAxis {
    double low;
    double high;
    double step;  // between labelled grid lines
  };
  YAxis ShownYAxis() const;

  // The label under x: the local time of day of that moment in the label
  // format, e.g. "12:30" with "%I:%M".
  std::string Label(double x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::size_t capacity_ = 8640;
  std::deque<Point> points_;
  double x_first_ = 0;
  double x_last_ = 1;
  double grid_interval_ = 1.0 / 48;
  std::string label_format_ = "%I:%M";
  double y_low_ = 0;
  double y_high_ = 50;
  QColor trace_color_{0, 0, 255};
};

}  // namespace orvan
