#include "editor/background_work.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brevane {

QThreadPool &editorWorkPool()
{
    // Never destroyed: work still queued at exit is simply not run.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace brevane
