#pragma once

#include <QDialog>

class QLabel;

namespace orvan {

class Prompter;

// "About Orvan Detector": product name, version, copyright and the maker's
// contact details.
class CAboutDialog : public QDialog {
 public:
  static constexpr char kWebsite[] = "www.example.com/orvan";
  static constexpr char kEmail[] = "orvan@example.com";

  // Reads the version data; a failure is reported through the prompter and
  // leaves the three lines empty.
  CAboutDialog(Prompter& prompter, QWidget* parent = nullptr);

  QString Line(int index) const;  // 0 product name, 1 version, 2 copyright

 private:
  QLabel* lines_[3];
};

}  // namespace orvan
