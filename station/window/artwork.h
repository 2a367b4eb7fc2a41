#pragma once

#include <QPixmap>

namespace orvan {

// The logo of the main window and the About box: a lightning bolt over the
// product name, 205 x 32 pixels in 256 colours, built into the program.
inline constexpr char kLogoResource[] = ":/orvan/logo.bmp";
QPixmap LogoBitmap();

}  // namespace orvan
