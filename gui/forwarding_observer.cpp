/*
 * Hands each observer call from the command's thread to the window's thread. Reports are posted
 * and the command goes on at once. ask and notice block until the window has handled them.
 */
#include "gui/forwarding_observer.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

namespace quillon {

ForwardingObserver::ForwardingObserver(CommandObserver& window, QObject& windowContext)
    : window_(window), windowContext_(windowContext)
{
}

bool ForwardingObserver::onWindowThread() const
{
    return QThread::currentThread() == windowContext_.thread();
}

void ForwardingObserver::post(std::function<void()> call) const
{
    if (onWindowThread()) {
        // On the window's thread the call runs directly: a blocking queued call to one's own
        // thread would deadlock.
        call();
        return;
    }
    // Queued calls to one receiver are delivered in the order posted.
    QMetaObject::invokeMethod(&windowContext_, std::move(call), Qt::QueuedConnection);
}

void ForwardingObserver::await(const std::function<void()>& call) const
{
    if (onWindowThread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(&windowContext_, call, Qt::BlockingQueuedConnection);
}

void ForwardingObserver::status(const std::string& text, StatusTone tone)
{
    // text is captured by value because the caller's string may be gone before the queued call
    // runs.
    post([this, text, tone] { window_.status(text, tone); });
}

void ForwardingObserver::model(const std::optional<std::string>& shortName)
{
    post([this, shortName] { window_.model(shortName); });
}

void ForwardingObserver::progress(const TransferProgress& progress)
{
    post([this, progress] { window_.progress(progress); });
}

bool ForwardingObserver::ask(const Question& question)
{
    bool yes = false;
    // Capturing by reference is sound because await returns only after the call has run.
    await([&] { yes = window_.ask(question); });
    return yes;
}

void ForwardingObserver::notice(NoticeKind kind, const std::string& text)
{
    await([&] { window_.notice(kind, text); });
}

} // namespace quillon
