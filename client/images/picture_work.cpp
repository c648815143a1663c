/*
 * Provides the single-thread pool that RunPictureWork uses; it is created on first use and never
 * deleted.
 */
#include "picture_work.h"

#include <QThreadPool>

namespace lirune::client {

QThreadPool* PicturePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

void WaitForPictureWork()
{
    PicturePool()->waitForDone();
}

} // namespace lirune::client
