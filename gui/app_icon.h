#pragma once

#include <QIcon>

namespace quillon {

// The program's icon as the desktop shows it (title bar, task bar, Alt-Tab):
// the same artwork as the icon installed beside the desktop entry, in every
// size drawn from it at build time.
QIcon applicationIcon();

} // namespace quillon
