/*
 * Forwards SIGTERM and SIGINT to the event loop through a non-blocking pipe. The pipe's ends sit
 * at file scope because a signal handler cannot reach the object.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {
constexpr int handledSignals[] = {SIGTERM, SIGINT};
int pipeEnds[2] = {-1, -1};

extern "C" void writeSignalNumber(int signalNumber)
{
    // errno is saved and restored because write may change it under the code that the signal
    // interrupted.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request to end: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

bool handleWith(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupted resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    }
    return true;
}
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    if (!handleWith(writeSignalNumber))
        throw std::system_error(errno, std::generic_category(), "sigaction");
}

TerminationSignals::~TerminationSignals()
{
    // The handlers are reset before the pipe closes, so no late signal writes into a closed
    // descriptor.
    handleWith(SIG_DFL);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::readPending()
{
    unsigned char byte = 0;
    // The pipe is non-blocking, so the loop ends once the pipe is empty instead of waiting.
    while (::read(pipeEnds[0], &byte, 1) == 1)
        emit received(byte);
}
