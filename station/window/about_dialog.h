#pragma once

#include <QDialog>

class QFrame;
class QLabel;

namespace orvan {

class Prompter;

// "About Orvan Detector": the logo, product name, version, copyright and the
// maker's contact details.
class CAboutDialog : public QDialog {
 public:
  static constexpr char kWebsite[] = "www.example.com/orvan";
  static constexpr char kEmail[] = "orvan@example.com";
  static constexpr int kWidthUnits = 179;  // the template's size in dialog units
  static constexpr int kHeightUnits = 147;

  // Reads the version data; a failure is reported through the prompter and
  // leaves the three lines empty.
  CAboutDialog(Prompter& prompter, QWidget* parent = nullptr);

  QString Line(int index) const;  // 0 product name, 1 version, 2 copyright
  QLabel& logo() const { return *logo_; }
  QFrame& notice_frame() const { return *notice_frame_; }

 private:
  QLabel* lines_[3];
  QLabel* logo_;
  QFrame* notice_frame_;
};

}  // namespace orvan
