#include "gui/window_lifeline.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <cstdint>

namespace quillon {

WindowLifeline::WindowLifeline(const QWidget& window, QObject* parent) : QObject(parent), window_(window)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowLifeline::~WindowLifeline()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowLifeline::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The id Qt holds now: a native window Qt destroyed itself (and perhaps
    // made anew) is no longer it by the time the server reports its end.
    const quintptr native = window_.internalWinId();
    if (native == 0)
        return false;
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_DESTROY_NOTIFY && gone_ == 0) {
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        if (destroyed->window != native)
            return false;
        gone_ = native;
        // Qt is in the middle of reading the server's events: the window
        // learns it after this event, from its own event loop.
        QMetaObject::invokeMethod(this, &WindowLifeline::cut, Qt::QueuedConnection);
        return false;
    }
    // What Qt still asks of the window that is gone (hiding it, letting it
    // go) fails with BadWindow or BadDrawable: nothing to report.
    if (type == 0 && gone_ != 0) {
        const auto* error = static_cast<const xcb_generic_error_t*>(message);
        const bool aboutTheGoneWindow = error->resource_id == gone_;
        return aboutTheGoneWindow && (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE);
    }
    return false;
}

} // namespace quillon
