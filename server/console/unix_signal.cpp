/*
 * Delivers Unix signals through the event loop. The constructor makes one nonblocking pipe and
 * points each requested signal's handler at its write end. A socket notifier on the read end
 * empties the pipe and emits raised.
 */
#include "server/console/unix_signal.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lirune::server {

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
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd = fds[0]] {
        char buf[16];
        // The read end is nonblocking, so this loop drains every queued byte and then stops.
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        emit raised();
    });
    for (int number : signalNumbers) {
        g_pipeFor[number] = fds[1];
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(number, &sa, nullptr);
    }
}

} // namespace lirune::server
