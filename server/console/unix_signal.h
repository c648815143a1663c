#pragma once
// Unix signals delivered on this object's thread: the handler only writes a
// byte to a pipe, the event loop reads it and emits `raised`.
#include <QObject>
#include <initializer_list>

namespace lirune::server {

class UnixSignal : public QObject {
    Q_OBJECT
public:
    // Catches `signalNumbers` from now on; one object per signal.
    explicit UnixSignal(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);

signals:
    // Several signals before the loop wakes are one `raised`.
    void raised();
};

} // namespace lirune::server
