#pragma once

#include <QPushButton>

namespace quillon {

// A push button the program draws itself: the system's button face with a
// raised bevel, pressed in while held down, and the engraved text of a
// disabled button. Exit and Download use it.
class RaisedButton final : public QPushButton {
    Q_OBJECT

public:
    explicit RaisedButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillon
