#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace quillon {

// A static text as a dialog template knows it: the text drawn straight into
// the control's rectangle, line after line at the font's line height,
// wrapped at word boundaries where asked, clipped at the edges. Nothing
// else (no margins, no rich text, no resizing to the text).
class StaticText : public QWidget {
    Q_OBJECT

public:
    StaticText(const QString& text, Qt::Alignment alignment, bool wordWrap, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text exactly as it was set (line ends included).
    QString text() const { return text_; }

    // A text too tall for the control at its font is drawn in a smaller
    // size of the same font, down to kSmallestPointSize, so that all of it
    // shows: off unless asked for (the status area).
    void setShrinkToFit(bool shrink);
    static constexpr qreal kSmallestPointSize = 7.0;
    // The font the text is drawn in now.
    QFont shownFont() const;
    // The height the text takes when laid out in font at the control's width.
    int textHeight(const QFont& font) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawText(QPainter& painter, const QColor& colour) const;

private:
    Qt::Alignment alignment_;
    bool wordWrap_;
    bool shrinkToFit_ = false;
    QString text_;
};

// A static text that fills its whole area with its own background colour and
// draws its text in its own text colour: the status area and the model field.
class ColorStatic final : public StaticText {
    Q_OBJECT

public:
    ColorStatic(Qt::Alignment alignment, bool wordWrap, QWidget* parent = nullptr);

    // Store the colour and schedule a repaint; the caller repaints at once
    // where the event loop is blocked.
    void setBackgroundColor(const QColor& colour);
    void setTextColor(const QColor& colour);

    QColor backgroundColor() const { return background_; }
    QColor textColor() const { return textColour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QColor textColour_;
};

// The updater writes its line breaks as "\r\n" (and sometimes "\n"); a
// painted text knows only "\n".
QString displayText(const QString& text);

} // namespace quillon
