#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace quillon {

// A dialog's base units in pixels: the average character width and the
// character height of its font.
struct DialogBaseUnits {
    int averageCharWidth = 0;
    int charHeight = 0;
};

// The base units of a dialog font, by the rule Windows uses for dialog
// templates: the average width is the advance of "A".."Z" + "a".."z" divided
// by 26, plus one, halved (integer arithmetic), and the height is the
// font's line height. The template's own font, "MS Sans Serif" 8 points,
// gives 6 x 13 at 96 dpi; Liberation Sans 8 points, which stands in for it
// here, gives 6 x 12, so the window keeps its width (240 pixels) and is a
// little shorter (252 instead of 273), every control in proportion.
DialogBaseUnits dialogBaseUnits(const QFont& font);

// Dialog units to pixels: x * averageCharWidth / 4 and y * charHeight / 8,
// each rounded to the nearest pixel as Windows' MapDialogRect does.
int dialogUnitsToPixelsX(int du, const DialogBaseUnits& units);
int dialogUnitsToPixelsY(int du, const DialogBaseUnits& units);
QRect mapDialogRect(const QRect& du, const DialogBaseUnits& units);
QSize mapDialogSize(const QSize& du, const DialogBaseUnits& units);

} // namespace quillon
