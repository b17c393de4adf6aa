#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the thread that made the object
// (the main thread): the handler only writes the signal's number to a pipe,
// which a socket notifier reads in the event loop, so no work runs inside the
// handler. One instance per process; the default handling comes back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Throws std::system_error when the pipe or the handlers cannot be set up.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};
