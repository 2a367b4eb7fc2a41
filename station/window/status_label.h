#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace orvan {

// A text label whose face, height, weight and colour the program sets at run
// time; each setter redraws at once.
class CStatusLabel : public QLabel {
 public:
  explicit CStatusLabel(QWidget* parent = nullptr);

  void SetFaceName(const QString& face);
  // Character height in pixels.
  void SetHeight(int pixels);
  void SetBold(bool bold);
  void SetTextColor(const QColor& color);
};

}  // namespace orvan
