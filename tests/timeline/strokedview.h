#pragma once

#include <QImage>

#include "timeline/timelineview.h"

// The view, with the image as the progress worker left it at its end.
class StrokedView : public CTimelineView {
public:
    using CTimelineView::CTimelineView;
    ~StrokedView() override { EndRunWorkers(); }

    void PostWorkerFinished(int worker) override {
        // On the worker's thread, after its last stroke and before the run is cleared.
        if (worker == kProgressWorker) imageAtProgressEnd = Snapshot();
        CTimelineView::PostWorkerFinished(worker);
    }
    QImage imageAtProgressEnd;  // read once the progress worker has been joined
};
