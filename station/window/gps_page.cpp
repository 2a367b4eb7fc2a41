/*
 * Lays out the GPS page's six captioned fields and a twelve-bar signal diagram in dialog units,
 * then updates them from each status it is given. Showing or hiding the page starts or stops the
 * refresh timer. visible_ holds the last state, so repeated calls neither restart nor kill the
 * timer twice. Bar values are capped at 100, and each bar is coloured by whether its channel is
 * tracking.
 */
#include "station/window/gps_page.h"

#include <QLabel>
#include <QProgressBar>
#include <utility>
#include <algorithm>

namespace orvan {
namespace {

// The bar's fill colour is set through the Highlight role of its palette, which is also what
// BarColor reads back.
void SetBarColor(QProgressBar& bar, const QColor& color) {
  QPalette palette = bar.palette();
  palette.setColor(QPalette::Highlight, color);
  bar.setPalette(palette);
}

}  // namespace

CGpsPage::CGpsPage(TimerHost& timers, QWidget* parent) : CTemplatePage(parent), timers_(timers) {
  // Each text with its caption to its left, at the template's places.
  struct Field {
    const char* caption;
    const char* initial;
    int caption_x, caption_width, x, y, width;
  };
  static const Field kFields[] = {
      {"Date/Time:", "Unknown", 10, 83, 97, 8, 166},   {"Satellites Visible:", "0", 10, 83, 97, 19, 21},
      {"Satellites Tracked:", "0", 10, 83, 97, 30, 21}, {"Latitude:", "Unknown", 150, 49, 203, 19, 56},
      {"Longitude:", "Unknown", 150, 49, 203, 30, 56},  {"Height:", "0", 150, 49, 203, 41, 56},
  };
  // texts_ has six entries, one per table row, so kFields[i] stays in range; this order sets the
  // field numbers that Text uses.
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const Field& field = kFields[i];
    Place(new QLabel(field.caption), field.caption_x, field.y, field.caption_width, 8)
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    texts_[i] = Place(new QLabel(field.initial), field.x, field.y, field.width, 8);
  }

  // The signal strength diagram: bars over their channel numbers, with a
  // percentage scale on the left and the two axis lines.
  Place(new QLabel("Satellite Signal Strength"), 48, 60, 215, 8)->setAlignment(Qt::AlignCenter);
  // The scale labels sit at the top (73), the middle and the bottom of the bars, which run 43
  // units down from y 73 to 116.
  for (const auto& [label, y] : {std::pair{"100%", 73}, std::pair{"50%", 92}, std::pair{"0%", 108}}) {
    Place(new QLabel(label), 18, y, 27, 8)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  for (int k = 0; k < kChannels; ++k) {
    // Bars are 18 units apart: channel 1 at x 50, channel 12 at 50 + 18 × 11 = 248. Each number
    // label starts 2 units left of its bar and is 15 wide, which centres it under the 11-wide bar.
    const int x = 50 + 18 * k;
    auto* bar = Place(new QProgressBar, x, 73, 11, 43);
    bar->setOrientation(Qt::Vertical);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    SetBarColor(*bar, Qt::black);
    bars_[k] = bar;
    Place(new QLabel(QString::number(k + 1)), x - 2, 121, 15, 8)->setAlignment(Qt::AlignCenter);
  }
  // The vertical axis at x 48 runs the height of the bars; the horizontal axis lies at y 116,
  // along the bars' bottom edge.
  axes_[0] = AddBlackLine(&sheet(), units().Rect(48, 73, 1, 43));
  axes_[1] = AddBlackLine(&sheet(), units().Rect(48, 116, 215, 1));
  Place(new QLabel("Channel"), 48, 131, 215, 8)->setAlignment(Qt::AlignCenter);
}

void CGpsPage::setVisible(bool visible) {
  // The widget is always shown or hidden; only the timer waits for a change from the state held in
  // visible_.
  QWidget::setVisible(visible);
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    timers_.SetTimer(timer_id::kGpsRefresh, kRefreshIntervalMs);
  } else {
    timers_.KillTimer(timer_id::kGpsRefresh);
  }
}

void CGpsPage::ShowGpsStatus(const GpsStatus& status) {
  texts_[0]->setText(QString::fromStdString(FormatGpsDateTime(status)));
  texts_[1]->setText(QString::number(status.satellites_visible));
  texts_[2]->setText(QString::number(status.satellites_tracked));
  texts_[3]->setText(QString::fromStdString(FormatAngle(status.latitude_mas, status.latitude_hemisphere)));
  texts_[4]->setText(QString::fromStdString(FormatAngle(status.longitude_mas, status.longitude_hemisphere)));
  texts_[5]->setText(QString::fromStdString(FormatHeight(status.height_cm)));
  for (int k = 0; k < kChannels; ++k) {
    const GpsChannel& channel = status.channels[k];
    // Strengths above 100 draw as a full bar.
    bars_[k]->setValue(std::min<int>(channel.signal_strength, 100));
    SetBarColor(*bars_[k], channel.IsTracking() ? kTrackingColor : kIdleColor);
  }
}

std::string CGpsPage::Text(int field) const { return texts_.at(field)->text().toStdString(); }

// Channels are numbered from 1, so channel 1 is bars_[0]; at() throws std::out_of_range for
// numbers outside 1..12.
int CGpsPage::BarValue(int channel) const { return bars_.at(channel - 1)->value(); }

QColor CGpsPage::BarColor(int channel) const {
  return bars_.at(channel - 1)->palette().color(QPalette::Highlight);
}

}  // namespace orvan
