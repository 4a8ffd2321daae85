#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillon {

// SIGTERM (the desktop or a script ending the program), SIGHUP (the session
// ending: a logout) and SIGINT (Ctrl-C in the terminal that started it),
// delivered on the window's thread as the signal received(): the handler
// only writes the signal's number into a pipe that the event loop watches.
// One at a time per program; the default handlers come back when it goes.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe could not be made: the signals then keep their
    // default action (the program ends without saving).
    bool installed() const { return notifier_ != nullptr; }

signals:
    void received(int signal);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quillon
