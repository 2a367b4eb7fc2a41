#pragma once

#include <QWidget>

#include "station/window/dialog_units.h"

class QFrame;

namespace orvan {

// The shape the four status pages share: a sheet of 297 x 143 dialog units,
// centred in its tab and outlined by a black frame, on which the page's
// controls sit at their template positions.
class CTemplatePage : public QWidget {
 public:
  static constexpr int kWidthUnits = 297;
  static constexpr int kHeightUnits = 143;

  explicit CTemplatePage(QWidget* parent = nullptr);

  QWidget& sheet() const { return *sheet_; }
  QFrame& outline() const { return *outline_; }
  const DialogUnits& units() const { return units_; }

 protected:
  // Puts a control on the sheet at a template rectangle.
  template <typename Control>
  Control* Place(Control* control, int x, int y, int width, int height) {
    control->setParent(sheet_);
    control->setGeometry(units_.Rect(x, y, width, height));
    return control;
  }

 private:
  DialogUnits units_;
  QWidget* sheet_;
  QFrame* outline_;
};

}  // namespace orvan
