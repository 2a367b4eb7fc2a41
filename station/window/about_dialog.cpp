#include "station/window/about_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "station/base/front_end.h"
#include "station/core/station.h"
#include "station/window/version_info.h"

namespace orvan {

CAboutDialog::CAboutDialog(Prompter& prompter, QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Orvan Detector");
  auto* layout = new QVBoxLayout(this);
  for (auto*& line : lines_) {
    line = new QLabel(this);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
  }
  auto* contact = new QGridLayout;
  contact->addWidget(new QLabel("Website:", this), 0, 0, Qt::AlignRight);
  contact->addWidget(new QLabel(kWebsite, this), 0, 1);
  contact->addWidget(new QLabel("EMail:", this), 1, 0, Qt::AlignRight);
  contact->addWidget(new QLabel(kEmail, this), 1, 1);
  layout->addLayout(contact);
  auto* close = new QPushButton("Close", this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, [this] { done(0); });
  layout->addWidget(close, 0, Qt::AlignHCenter);

  CVersionInfo version;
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
