#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QFrame;
class QWidget;

namespace orvan {

// The font the window's templates are laid out in: "MS Sans Serif" 8 point,
// or the sans-serif face the system puts in its place.
QFont DialogFont();

// Dialog units to pixels, with the average character width and the height
// of the dialog's font: a horizontal unit is a quarter of the width, a
// vertical unit an eighth of the height. Sizes given this way grow with the
// font, so the texts keep fitting their controls.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  DialogUnits(int base_width, int base_height) : base_width_(base_width), base_height_(base_height) {}

  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

  int base_width() const { return base_width_; }
  int base_height() const { return base_height_; }

 private:
  int base_width_;
  int base_height_;
};

// A black frame static: a one-pixel black outline, behind the controls it
// frames.
QFrame* AddBlackFrame(QWidget* parent, const QRect& where);
// A black line (an axis of a diagram), width or height of one unit.
QFrame* AddBlackLine(QWidget* parent, const QRect& where);


}  // namespace orvan
