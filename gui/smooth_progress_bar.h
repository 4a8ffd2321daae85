#pragma once

#include <QProgressBar>

namespace quillon {

// The transfer's progress bar: one continuous bar (no blocks, no text) in
// the highlight colour inside a one-pixel border, range 0 to 100.
class SmoothProgressBar final : public QProgressBar {
    Q_OBJECT

public:
    explicit SmoothProgressBar(QWidget* parent = nullptr);

    // The pixels of the inside that the bar covers at the current value.
    int filledWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillon
