#include "editor/background_work.h"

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

} // namespace brevane
