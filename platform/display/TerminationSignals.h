// SIGTERM, SIGHUP and SIGINT (a logout, a service manager, Ctrl+C). Until the main window exists
// there is nothing to save: the process ends at once with exit code 0. From then on a signal is
// a request on the GUI thread to close the program as a close of its window does: the signal
// handler only writes a byte to a pipe that the event loop watches. A second signal while that
// close is under way ends the process at once, as the signal would have, after the watchdog has
// put the desktop's mode back.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Called on the first lines of main: from now on the three signals end the process at once with
// exit code 0, writing nothing, until a TerminationSignals object takes them over (and again
// once it is gone). A signal the process ignores (SIGHUP under nohup) stays ignored.
void EndAtOnceOnTerminationSignals();

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Catches the three signals, except one that the process ignores (SIGHUP under nohup stays
    // ignored). One instance at a time, made on the GUI thread once the window exists;
    // destroying it puts the previous actions back.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // On the GUI thread, once: the first of the signals that came.
    void requested(int signal);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};
