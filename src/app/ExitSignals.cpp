/*
 * Turns SIGTERM and SIGINT into the exitRequested signal. The constructor opens a non-blocking
 * pipe, watches its read end on the event loop and installs one handler for both signals, keeping
 * the previous ones. The handler only writes the signal number as one byte. readPipe empties the
 * pipe and emits the last number read.
 */
#include "app/ExitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrum {

namespace {

// The static handler reaches the pipe only through this; -1 makes a late signal write nothing.
std::atomic<int> writeEnd{-1};

} // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Could not watch for SIGTERM: %s", strerror(errno));
        return;
    }
    writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = &ExitSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_previousTerm);
    ::sigaction(SIGINT, &action, &m_previousInt);
}

ExitSignals::~ExitSignals() {
    if (m_pipe[0] < 0)
        return;
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    // Cleared before the descriptors close, so the handler never writes to a closed one.
    writeEnd = -1;
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void ExitSignals::handle(int signal) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = writeEnd.load();
    // A full pipe already holds a request; nothing else may be done here.
    if (fd >= 0 && ::write(fd, &byte, 1) < 0)
        errno = savedErrno;
    errno = savedErrno;
}

void ExitSignals::readPipe() {
    unsigned char bytes[16];
    ssize_t count = 0;
    int last = 0;
    // Several signals queued together collapse into one request for the last of them.
    while ((count = ::read(m_pipe[0], bytes, sizeof bytes)) > 0)
        last = bytes[count - 1];
    if (last != 0)
        Q_EMIT exitRequested(last);
}

} // namespace kestrum
