// SIGTERM, SIGHUP and SIGINT (a logout, a service manager, Ctrl+C) as a request on the GUI thread
// to close the program as a close of its window does. The signal handler only writes a byte to a
// pipe that the event loop watches. A second signal while that close is under way ends the
// process at once, as the signal would have, after the watchdog has put the desktop's mode back.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Catches the three signals, except one that the process ignores (SIGHUP under nohup stays
    // ignored). One instance at a time, made on the GUI thread; destroying it puts the previous
    // actions back.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // On the GUI thread, once: the first of the signals that came.
    void requested(int signal);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};
