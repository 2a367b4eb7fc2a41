/*
 * Sizes the sheet in dialog-font units, frames it and centres it in a margin-free grid.
 */
#include "station/window/template_page.h"

#include <QFrame>
#include <QGridLayout>

namespace orvan {

CTemplatePage::CTemplatePage(QWidget* parent)
    : QWidget(parent), units_(DialogFont()), sheet_(new QWidget(this)) {
  setFont(DialogFont());
  // The fixed size stops the grid stretching the sheet.
  sheet_->setFixedSize(units_.Size(kWidthUnits, kHeightUnits));
  outline_ = AddBlackFrame(sheet_, units_.Rect(0, 0, kWidthUnits, kHeightUnits));
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sheet_, 0, 0, Qt::AlignCenter);
}

}  // namespace orvan
