#include "editor/background_work.h"

#include <algorithm>

#include <QCoreApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brevane {

QThreadPool &editorWorkPool()
{
    // Never destroyed. When the application ends, queued work is dropped and the job that
    // runs is waited for: it must not outlive the statics it reads.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        qAddPostRoutine(finishEditorWork);
        return p;
    }();
    return *pool;
}

void finishEditorWork()
{
    QThreadPool &pool = editorWorkPool();
    pool.clear();
    pool.waitForDone();
}

qsizetype nextSliceLength(qsizetype current, qsizetype done, double ms, double aimMs)
{
    const double wanted = ms > 0 ? double(done) * aimMs / ms : double(current) * 2;
    return std::clamp(qsizetype(std::min(wanted, double(current) * 2)), qsizetype(4096), qsizetype(1 << 20));
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace brevane
