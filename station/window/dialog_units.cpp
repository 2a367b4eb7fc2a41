/*
 * Converts dialog units to pixels from a font's measurements, and adds the two black decorations
 * the pages draw with: an outlined frame and a filled line.
 */
#include "station/window/dialog_units.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPalette>

namespace orvan {
namespace {

// a × b / c, rounded to the nearest integer.
int MulDiv(int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); }

}  // namespace

QFont DialogFont() {
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 letters, rounded to the nearest pixel.
  const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // letters / 26 is twice the average width; adding one and halving rounds it. For example, 338
  // pixels for 52 letters gives 338 / 26 = 13, and (13 + 1) / 2 = 7 for a true average of 6.5.
  base_width_ = (letters / 26 + 1) / 2;
  base_height_ = metrics.height();
}

// Rounded to the nearest pixel. For example, with a base width of 7, 10 units give (70 + 2) / 4 =
// 18 pixels, from 17.5.
int DialogUnits::X(int units) const { return MulDiv(units, base_width_, 4); }

// For example, with a base height of 13, 8 units give exactly 13 pixels, one line of text.
int DialogUnits::Y(int units) const { return MulDiv(units, base_height_, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return QRect(X(x), Y(y), X(width), Y(height));
}

QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }

QFrame* AddBlackFrame(QWidget* parent, const QRect& where) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  frame->setLineWidth(1);
  QPalette black = frame->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  frame->setPalette(black);
  frame->setGeometry(where);
  // Lowered, and passing mouse events through, so the controls it frames stay on top and keep
  // their clicks.
  frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  frame->lower();
  return frame;
}

QFrame* AddBlackLine(QWidget* parent, const QRect& where) {
  auto* line = new QFrame(parent);
  // The whole rectangle is painted with the Window colour, set to black below.
  line->setAutoFillBackground(true);
  QPalette black = line->palette();
  black.setColor(QPalette::Window, Qt::black);
  line->setPalette(black);
  line->setGeometry(where);
  return line;
}

}  // namespace orvan
