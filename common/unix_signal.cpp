/*
 * Turns Unix signals into the Qt signal raised. onSignal only writes one byte to the pipe recorded
 * for its number, and a QSocketNotifier on the read end lets the event loop drain the pipe and
 * emit raised. The destructor restores the default actions and closes both ends.
 */
#include "unix_signal.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lirune {

namespace {

// The write end of each caught signal's pipe; only the handler reads it.
volatile int g_pipeFor[NSIG] = {};

void onSignal(int number)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipeFor[number], &c, 1);
}

} // namespace

UnixSignal::UnixSignal(std::initializer_list<int> signalNumbers, QObject* parent) : QObject(parent)
{
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        // Reads until the non-blocking pipe is empty, so bytes from several signals yield one
        // raised and the notifier does not fire again for them.
        while (::read(m_fds[0], buf, sizeof buf) > 0) {
        }
        emit raised();
    });
    for (int number : signalNumbers) {
        m_numbers.push_back(number);
        g_pipeFor[number] = m_fds[1];
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(number, &sa, nullptr);
    }
}

UnixSignal::~UnixSignal()
{
    for (int number : m_numbers)
        std::signal(number, SIG_DFL);
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

} // namespace lirune
