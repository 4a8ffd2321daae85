#include "gui/smooth_progress_bar.h"

#include <QPainter>

#include <algorithm>

namespace quillon {

SmoothProgressBar::SmoothProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int SmoothProgressBar::filledWidth() const
{
    const int inside = width() - 2;
    const int span = maximum() - minimum();
    if (inside <= 0 || span <= 0)
        return 0;
    const long long done = static_cast<long long>(value() - minimum()) * inside / span;
    return static_cast<int>(std::clamp<long long>(done, 0, inside));
}

void SmoothProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Active, QPalette::Button));
    const int filled = filledWidth();
    if (filled > 0)
        painter.fillRect(QRect(1, 1, filled, height() - 2), pal.color(QPalette::Active, QPalette::Highlight));
    // The border as four filled bands one pixel wide, not an outline: at a
    // fractional scale factor (1.5) a one-pixel outline along the right and
    // bottom edges falls between device pixels and is lost, a filled band
    // always covers whole ones.
    const QColor border = pal.color(QPalette::Active, QPalette::Shadow);
    const int w = width();
    const int h = height();
    painter.fillRect(QRect(0, 0, w, 1), border);
    painter.fillRect(QRect(0, h - 1, w, 1), border);
    painter.fillRect(QRect(0, 0, 1, h), border);
    painter.fillRect(QRect(w - 1, 0, 1, h), border);
}

} // namespace quillon
