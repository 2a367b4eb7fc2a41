/*
 * Loads the logo from the program's built-in resource path.
 */
#include "station/window/artwork.h"

namespace orvan {

QPixmap LogoBitmap() { return QPixmap(kLogoResource); }

}  // namespace orvan
