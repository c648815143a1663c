#pragma once
// Hands work from a worker or I/O thread to the thread of a QObject, for as
// long as that object lives. The threads share the Delivery (a shared_ptr);
// the object cuts it off in its destructor, after which posts are dropped and
// no queued call reaches a dead object (queued calls die with their target).
//
//   auto delivery = std::make_shared<Delivery<Foo>>(this);   // in Foo
//   delivery->post([v](Foo* self) { self->onResult(v); });   // any thread
//   delivery->cutOff();                                      // ~Foo
#include <QMetaObject>
#include <QMutex>

namespace lirune::client {

template <class Target> class Delivery {
public:
    explicit Delivery(Target* target) : m_target(target) {}

    // Runs f(target) on the target's thread, if the target still exists.
    template <class F> void post(F f)
    {
        QMutexLocker lock(&m_mutex);
        if (m_target)
            QMetaObject::invokeMethod(
                m_target, [t = m_target, f = std::move(f)] { f(t); }, Qt::QueuedConnection);
    }

    void cutOff()
    {
        QMutexLocker lock(&m_mutex);
        m_target = nullptr;
    }

private:
    QMutex m_mutex;
    Target* m_target;
};

} // namespace lirune::client
