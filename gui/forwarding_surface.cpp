/*
 * Relays every surface call from the controller's thread to the window's thread. Setters are
 * posted in order without waiting. messageBox and isRs232RadioChecked block until the window
 * answers, and hand the answer back through a captured local. The transfer timer calls are not
 * relayed at all: ticks runs on the calling thread.
 */
#include "gui/forwarding_surface.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

namespace quillon {

ForwardingSurface::ForwardingSurface(DialogSurface& window, QObject& windowContext, std::function<void(bool)> ticks)
    : window_(window), windowContext_(windowContext), ticks_(std::move(ticks))
{
}

bool ForwardingSurface::onWindowThread() const
{
    return QThread::currentThread() == windowContext_.thread();
}

void ForwardingSurface::post(std::function<void()> call) const
{
    if (onWindowThread()) {
        // Direct on the window's thread, as during start-up, so nothing is queued and nothing can
        // deadlock.
        call();
        return;
    }
    // Queued calls to one receiver are delivered in the order posted.
    QMetaObject::invokeMethod(&windowContext_, std::move(call), Qt::QueuedConnection);
}

void ForwardingSurface::await(const std::function<void()>& call) const
{
    if (onWindowThread()) {
        call();
        return;
    }
    // The controller's thread sleeps here until the window's thread has run call.
    QMetaObject::invokeMethod(&windowContext_, call, Qt::BlockingQueuedConnection);
}

void ForwardingSurface::setStatusText(const std::string& text)
{
    // Strings and colours are copied into the lambda, since the queued call runs after this method
    // returns.
    post([this, text] { window_.setStatusText(text); });
}

void ForwardingSurface::setStatusBackground(Rgb colour)
{
    post([this, colour] { window_.setStatusBackground(colour); });
}

void ForwardingSurface::setStatusTextColor(Rgb colour)
{
    post([this, colour] { window_.setStatusTextColor(colour); });
}

void ForwardingSurface::setModelText(const std::string& text)
{
    post([this, text] { window_.setModelText(text); });
}

void ForwardingSurface::setModelTextColor(Rgb colour)
{
    post([this, colour] { window_.setModelTextColor(colour); });
}

void ForwardingSurface::setModelBackground(Rgb colour)
{
    post([this, colour] { window_.setModelBackground(colour); });
}

void ForwardingSurface::setProgress(int position)
{
    post([this, position] { window_.setProgress(position); });
}

void ForwardingSurface::setDownloadEnabled(bool enabled)
{
    post([this, enabled] { window_.setDownloadEnabled(enabled); });
}

void ForwardingSurface::setDetectEnabled(bool enabled)
{
    post([this, enabled] { window_.setDetectEnabled(enabled); });
}

void ForwardingSurface::setWaitCursor(bool on)
{
    post([this, on] { window_.setWaitCursor(on); });
}

MessageAnswer ForwardingSurface::messageBox(const std::string& text, std::uint32_t type)
{
    // This default is returned only if the relayed call never assigns an answer.
    MessageAnswer answer = MessageAnswer::No;
    await([&] { answer = window_.messageBox(text, type); });
    return answer;
}

void ForwardingSurface::checkModeRadio(ConnectionMode mode)
{
    post([this, mode] { window_.checkModeRadio(mode); });
}

bool ForwardingSurface::isRs232RadioChecked() const
{
    bool checked = false;
    // The method is const but still waits on the window's thread for the radio state.
    await([&] { checked = window_.isRs232RadioChecked(); });
    return checked;
}

void ForwardingSurface::setVersionsText(const std::string& text)
{
    post([this, text] { window_.setVersionsText(text); });
}

void ForwardingSurface::startTransferTimer()
{
    // Called on the caller's thread, not posted, so the timer stays with the controller's thread.
    ticks_(true);
}

void ForwardingSurface::stopTransferTimer()
{
    ticks_(false);
}

} // namespace quillon
