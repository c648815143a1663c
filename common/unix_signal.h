#pragma once
// Unix signals delivered on this object's thread: the handler only writes a
// byte to a pipe, the event loop reads it and emits `raised`. QtCore only;
// the server's console and the desktop client both end through it.
#include <QObject>
#include <initializer_list>
#include <vector>

namespace lirune {

class UnixSignal : public QObject {
    Q_OBJECT
public:
    // Catches `signalNumbers` from now on; one object per signal.
    explicit UnixSignal(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    // The signals get their default action back.
    ~UnixSignal() override;

signals:
    // Several signals before the loop wakes are one `raised`.
    void raised();

private:
    std::vector<int> m_numbers;
    int m_fds[2] = {-1, -1};
};

} // namespace lirune
