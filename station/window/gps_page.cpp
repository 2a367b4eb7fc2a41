#include "station/window/gps_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace orvan {
namespace {

void SetBarColor(QProgressBar& bar, const QColor& color) {
  QPalette palette = bar.palette();
  palette.setColor(QPalette::Highlight, color);
  bar.setPalette(palette);
}

}  // namespace

CGpsPage::CGpsPage(TimerHost& timers, QWidget* parent) : QWidget(parent), timers_(timers) {
  static const char* const kCaptions[] = {"Date/Time:", "Satellites Visible:", "Satellites Tracked:",
                                          "Latitude:",  "Longitude:",          "Height:"};
  static const char* const kInitial[] = {"Unknown", "0", "0", "Unknown", "Unknown", "0"};
  // Grid positions (row, column) of each caption; its text sits to its right.
  static const int kPlace[][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 2}, {2, 2}, {3, 2}};

  auto* texts = new QGridLayout;
  for (int i = 0; i < 6; ++i) {
    auto* caption = new QLabel(kCaptions[i], this);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    texts_[i] = new QLabel(kInitial[i], this);
    texts->addWidget(caption, kPlace[i][0], kPlace[i][1]);
    texts->addWidget(texts_[i], kPlace[i][0], kPlace[i][1] + 1, 1, i == 0 ? 3 : 1);
  }

  auto* axis = new QVBoxLayout;
  for (const char* label : {"100%", "50%", "0%"}) {
    auto* text = new QLabel(label, this);
    text->setAlignment(Qt::AlignRight);
    axis->addWidget(text);
    axis->addStretch();
  }
  auto* bars = new QGridLayout;
  bars->addLayout(axis, 0, 0);
  for (int k = 0; k < kChannels; ++k) {
    auto* bar = new QProgressBar(this);
    bar->setOrientation(Qt::Vertical);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 70);
    SetBarColor(*bar, Qt::black);
    bars_[k] = bar;
    bars->addWidget(bar, 0, k + 1, Qt::AlignHCenter);
    bars->addWidget(new QLabel(QString::number(k + 1), this), 1, k + 1, Qt::AlignHCenter);
  }
  bars->addWidget(new QLabel("Channel", this), 2, 1, 1, kChannels, Qt::AlignHCenter);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(texts);
  layout->addWidget(new QLabel("Satellite Signal Strength", this), 0, Qt::AlignHCenter);
  layout->addLayout(bars);
  layout->addStretch();
}

void CGpsPage::setVisible(bool visible) {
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
    bars_[k]->setValue(std::min<int>(channel.signal_strength, 100));
    SetBarColor(*bars_[k], channel.IsTracking() ? kTrackingColor : kIdleColor);
  }
}

std::string CGpsPage::Text(int field) const { return texts_.at(field)->text().toStdString(); }

int CGpsPage::BarValue(int channel) const { return bars_.at(channel - 1)->value(); }

QColor CGpsPage::BarColor(int channel) const {
  return bars_.at(channel - 1)->palette().color(QPalette::Highlight);
}

}  // namespace orvan
