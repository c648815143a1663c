#pragma once
// One client per user at a time. The guard named "Tovar" is a lock file in the
// user's runtime directory; the kernel releases it when the process ends, so a
// crashed client never blocks the next start.
#include <QString>

namespace lirune::client {

class SingleInstanceGuard {
public:
    // `runtimeDir` empty means the user's runtime directory.
    explicit SingleInstanceGuard(QString runtimeDir = {});
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Takes the guard. False when another client holds it (or the lock
    // cannot be made at all, which is reported in `error`).
    bool acquire();
    bool held() const { return m_fd >= 0; }
    QString lockPath() const { return m_path; }
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

} // namespace lirune::client
