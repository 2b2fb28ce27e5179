#include "editor/background_work.h"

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

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace brevane
