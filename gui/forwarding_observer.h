#pragma once

#include <QObject>

#include <functional>
#include <string>

#include "app/command_observer.h"

namespace quillon {

// The command's observer while the command runs on a thread of its own:
// every call is handed, in the order made, to the window's thread, where
// the window carries it out. A question waits there for its answer, so the
// command goes on only once the operator has answered. On the window's own
// thread calls go straight through.
class ForwardingObserver final : public CommandObserver {
public:
    // window runs on the thread of windowContext.
    ForwardingObserver(CommandObserver& window, QObject& windowContext);

    void status(const std::string& text, StatusTone tone) override;
    void model(const std::optional<std::string>& shortName) override;
    void progress(const TransferProgress& progress) override;
    bool ask(const Question& question) override;
    void notice(NoticeKind kind, const std::string& text) override;

private:
    bool onWindowThread() const;
    // Carries out call on the window's thread, after every call handed over
    // before it.
    void post(std::function<void()> call) const;
    // The same, and waits until it has been carried out.
    void await(const std::function<void()>& call) const;

    CommandObserver& window_;
    QObject& windowContext_;
};

} // namespace quillon
