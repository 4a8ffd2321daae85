#include "gui/color_static.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <vector>

namespace quillon {

StaticText::StaticText(const QString& text, Qt::Alignment alignment, bool wordWrap, QWidget* parent)
    : QWidget(parent), alignment_(alignment), wordWrap_(wordWrap), text_(text)
{
}

void StaticText::setText(const QString& text)
{
    text_ = text;
    update();
}

void StaticText::setShrinkToFit(bool shrink)
{
    shrinkToFit_ = shrink;
    update();
}

namespace {

// The text's paragraphs laid out line after line at the font's height, as
// the platform's static text draws them; a text layout's own leading would
// push the last line of a text that the template sized to fit out of its
// control. Returns the height taken.
int layOut(const QString& text, const QFont& font, int width, Qt::Alignment alignment, bool wordWrap,
           std::vector<std::unique_ptr<QTextLayout>>* layouts)
{
    const int lineHeight = QFontMetrics(font).height();
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    int y = 0;
    for (const QString& paragraph : displayText(text).split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += lineHeight;
        }
        layout->endLayout();
        if (layouts != nullptr)
            layouts->push_back(std::move(layout));
    }
    return y;
}

} // namespace

int StaticText::textHeight(const QFont& font) const
{
    return layOut(text_, font, width(), alignment_, wordWrap_, nullptr);
}

QFont StaticText::shownFont() const
{
    QFont shown = font();
    if (!shrinkToFit_ || shown.pointSizeF() <= 0)
        return shown;
    // Half a point at a time: the largest size at which every line shows.
    while (textHeight(shown) > height() && shown.pointSizeF() - 0.5 >= kSmallestPointSize)
        shown.setPointSizeF(shown.pointSizeF() - 0.5);
    return shown;
}

void StaticText::drawText(QPainter& painter, const QColor& colour) const
{
    const QFont shown = shownFont();
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    const int y = layOut(text_, shown, width(), alignment_, wordWrap_, &layouts);

    int top = 0;
    if (alignment_ & Qt::AlignVCenter)
        top = (height() - y) / 2;
    else if (alignment_ & Qt::AlignBottom)
        top = height() - y;

    painter.setPen(colour);
    for (const auto& layout : layouts)
        layout->draw(&painter, QPointF(0, top));
}

void StaticText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawText(painter, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
}

ColorStatic::ColorStatic(Qt::Alignment alignment, bool wordWrap, QWidget* parent)
    : StaticText(QString(), alignment, wordWrap, parent),
      // Until told otherwise it looks like the dialog around it.
      background_(palette().color(QPalette::Button)), textColour_(Qt::black)
{
    // Every pixel is painted here; nothing of the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColorStatic::setBackgroundColor(const QColor& colour)
{
    background_ = colour;
    update();
}

void ColorStatic::setTextColor(const QColor& colour)
{
    textColour_ = colour;
    update();
}

void ColorStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    drawText(painter, textColour_);
}

QString displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

} // namespace quillon
