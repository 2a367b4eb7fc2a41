/*
 * Each setter copies the label's current font or palette, changes one attribute and sets it back,
 * so earlier settings stay; repaint redraws at once rather than scheduling an update.
 */
#include "station/window/status_label.h"

#include <QPalette>

namespace orvan {

CStatusLabel::CStatusLabel(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

void CStatusLabel::SetFaceName(const QString& face) {
  QFont changed = font();
  changed.setFamily(face);
  setFont(changed);
  repaint();
}

void CStatusLabel::SetHeight(int pixels) {
  QFont changed = font();
  // A pixel size replaces any point size the font had.
  changed.setPixelSize(pixels);
  setFont(changed);
  repaint();
}

void CStatusLabel::SetBold(bool bold) {
  QFont changed = font();
  changed.setWeight(bold ? QFont::Bold : QFont::Normal);
  setFont(changed);
  repaint();
}

void CStatusLabel::SetTextColor(const QColor& color) {
  QPalette changed = palette();
  changed.setColor(QPalette::WindowText, color);
  setPalette(changed);
  repaint();
}

}  // namespace orvan
