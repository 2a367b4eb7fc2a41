/*
 * Builds the About box at fixed dialog-unit positions: the logo, three centred text lines, the
 * website and email rows, a framed notice area and a Close button, then fills the three lines from
 * the version data. The layout is complete before the version data is read, so a failed read still
 * leaves a whole dialog with empty lines.
 */
#include "station/window/about_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "station/base/front_end.h"
#include "station/core/station.h"
#include "station/window/artwork.h"
#include "station/window/dialog_units.h"
#include "station/window/version_info.h"

namespace orvan {

CAboutDialog::CAboutDialog(Prompter& prompter, QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Orvan Detector");
  setFont(DialogFont());
  const DialogUnits units(font());
  // The pixel size follows the font's dialog units, so a larger font gives a larger box.
  setFixedSize(units.Size(kWidthUnits, kHeightUnits));
  const auto place = [&](QWidget* control, int x, int y, int width, int height) {
    control->setGeometry(units.Rect(x, y, width, height));
  };

  logo_ = new QLabel(this);
  logo_->setPixmap(LogoBitmap());
  // The logo keeps the pixmap's own pixel size; only the top-left corner of the unit rectangle is
  // used.
  logo_->setGeometry(QRect(units.Rect(21, 7, 137, 20).topLeft(), logo_->pixmap().size()));
  for (int i = 0; i < 3; ++i) {
    lines_[i] = new QLabel(this);
    lines_[i]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    place(lines_[i], 7, 34 + 12 * i, 165, 8);
  }
  auto* website_caption = new QLabel("Website:", this);
  website_caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
  place(website_caption, 35, 74, 29, 8);
  // The contact texts are ours, not the template's: they may run on to the
  // right margin of the centred lines.
  place(new QLabel(kWebsite, this), 73, 74, 99, 8);
  auto* email_caption = new QLabel("EMail:", this);
  email_caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
  place(email_caption, 44, 84, 20, 8);
  place(new QLabel(kEmail, this), 73, 84, 99, 8);
  notice_frame_ = AddBlackFrame(this, units.Rect(7, 101, 165, 15));
  auto* close = new QPushButton("Close", this);
  place(close, 64, 126, 50, 14);
  close->setDefault(true);
  // Closing reports result 0.
  connect(close, &QPushButton::clicked, this, [this] { done(0); });

  CVersionInfo version;
  // On failure the message goes through the prompter and the constructor returns, leaving the
  // lines empty.
  if (!version.Read()) {
    prompter.ShowMessage(CVersionInfo::FailureText(version.error()), kStationCaption, Prompter::Icon::Error);
    return;
  }
  lines_[0]->setText(QString::fromStdString(version.product_name()));
  lines_[1]->setText(QString::fromStdString("Version " + CVersionInfo::DisplayVersion(version.product_version())));
  lines_[2]->setText(QString::fromStdString(version.legal_copyright()));
}

QString CAboutDialog::Line(int index) const { return lines_[index]->text(); }

}  // namespace orvan
