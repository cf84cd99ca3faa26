#pragma once

#include <QImage>

#include "model/experimentdocument.h"
#include "run/experimentrun.h"
#include "timeline/timelineview.h"

// The view, with the image as the run's strokes left it at its end.
class StrokedView : public CTimelineView {
public:
    using CTimelineView::CTimelineView;
    ~StrokedView() override { EndRunWorkers(); }

    QImage imageAtProgressEnd;  // taken when the worker's end is handled

protected:
    void OnWorkerFinished() override {
        // The run's last tick drawn, before the run is cleared.
        if (Run()->HasWorker()) {
            ShowProgress();
            imageAtProgressEnd = Snapshot();
        }
        CTimelineView::OnWorkerFinished();
    }
};
