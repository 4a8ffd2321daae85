#include "gui/dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace quillon {

namespace {

// MulDiv: a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

} // namespace

DialogBaseUnits dialogBaseUnits(const QFont& font)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    DialogBaseUnits units;
    units.averageCharWidth = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    units.charHeight = metrics.height();
    // A font that cannot be measured still gives a usable window.
    if (units.averageCharWidth <= 0)
        units.averageCharWidth = 6;
    if (units.charHeight <= 0)
        units.charHeight = 13;
    return units;
}

int dialogUnitsToPixelsX(int du, const DialogBaseUnits& units)
{
    return mulDiv(du, units.averageCharWidth, 4);
}

int dialogUnitsToPixelsY(int du, const DialogBaseUnits& units)
{
    return mulDiv(du, units.charHeight, 8);
}

QRect mapDialogRect(const QRect& du, const DialogBaseUnits& units)
{
    // The dialog manager converts position and size each on its own, as it
    // does when it creates a template's controls.
    return QRect(dialogUnitsToPixelsX(du.x(), units), dialogUnitsToPixelsY(du.y(), units),
                 dialogUnitsToPixelsX(du.width(), units), dialogUnitsToPixelsY(du.height(), units));
}

QSize mapDialogSize(const QSize& du, const DialogBaseUnits& units)
{
    return QSize(dialogUnitsToPixelsX(du.width(), units), dialogUnitsToPixelsY(du.height(), units));
}

} // namespace quillon
