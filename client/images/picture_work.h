#pragma once
// Decoding, scaling and encoding pictures off the GUI thread. Jobs run one
// at a time, in the order they were started, on a thread of their own (a
// chat picture sent before another arrives before it); `done` follows on the
// GUI thread unless `context` has gone by then.
//
//   RunPictureWork<FittedPicture>(this, [path] { return FitChatPictureFile(path); },
//                                 [this](FittedPicture p) { send(p); });
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

class QThreadPool;

namespace lirune::client {

// The one thread picture jobs run on.
QThreadPool* PicturePool();
// Waits until every started job has run (tests, shut-down); results still
// need the event loop to arrive.
void WaitForPictureWork();

template <class Result>
void RunPictureWork(QObject* context, std::function<Result()> work, std::function<void(Result)> done)
{
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        if (done)
            done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(PicturePool(), std::move(work)));
}

} // namespace lirune::client
