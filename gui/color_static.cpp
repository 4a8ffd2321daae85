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

void StaticText::drawText(QPainter& painter, const QColor& colour) const
{
    // Lines follow each other at the font's height, as the platform's static
    // text draws them; a text layout's own leading would push the last line
    // of a text that the template sized to fit out of its control.
    const int lineHeight = QFontMetrics(font()).height();
    QTextOption option(alignment_ & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wordWrap_ ? QTextOption::WordWrap : QTextOption::NoWrap);

    std::vector<std::unique_ptr<QTextLayout>> layouts;
    int y = 0;
    for (const QString& paragraph : displayText(text_).split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font());
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width());
            line.setPosition(QPointF(0, y));
            y += lineHeight;
        }
        layout->endLayout();
        layouts.push_back(std::move(layout));
    }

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
      background_(palette().color(QPalette::Button)),
      textColour_(Qt::black)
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
