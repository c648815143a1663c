/*
 * Lets one client run at a time with an exclusive, non-blocking flock on Tovar.lock. The
 * constructor picks the directory, acquire() takes the lock, and the open descriptor holds it
 * until the destructor closes it.
 */
#include "single_instance_guard.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lirune::client {

SingleInstanceGuard::SingleInstanceGuard(QString runtimeDir)
{
    // Falls back to the runtime directory, then the temp directory, whenever the previous choice
    // is empty.
    if (runtimeDir.isEmpty())
        runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeDir.isEmpty())
        runtimeDir = QDir::tempPath();
    m_path = QDir(runtimeDir).filePath(QStringLiteral("Tovar.lock"));
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock; the file stays for the next start
}

bool SingleInstanceGuard::acquire()
{
    if (m_fd >= 0)
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray path = QFile::encodeName(m_path);
    // O_CLOEXEC keeps started child processes from inheriting, and so holding, the lock.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1").arg(m_path);
        return false;
    }
    // LOCK_NB fails at once when another process holds it; m_error stays empty, which
    // distinguishes this case from an open failure.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

} // namespace lirune::client
