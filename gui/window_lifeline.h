#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

namespace quillon {

// The window's life line to the X server. A window manager, a script or a
// tool such as `xdotool windowclose` can destroy the window's native window
// from outside (XDestroyWindow) without any close request: Qt carries on as
// if it were still there, and the program would go on with no window, keep
// the single-copy lock and hide every later start. The life line watches
// the server's events for the end of that one native window and says so
// with cut(), on the window's thread, once; the program then ends as it does
// for a termination signal. Without X (Wayland, the offscreen platform)
// nothing can destroy the window this way and nothing is watched.
class WindowLifeline final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Watches window's native window from the moment it has one.
    explicit WindowLifeline(const QWidget& window, QObject* parent = nullptr);
    ~WindowLifeline() override;
    WindowLifeline(const WindowLifeline&) = delete;
    WindowLifeline& operator=(const WindowLifeline&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // The native window is gone.
    void cut();

private:
    const QWidget& window_;
    // The native window that was destroyed, 0 while it lives.
    quintptr gone_ = 0;
};

} // namespace quillon
