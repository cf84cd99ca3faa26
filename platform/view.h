#pragma once

class CDocument;

// A window showing a document. The document tells its views what changed
// through UpdateAllViews; each view repaints what the hint names.
class CView {
public:
    virtual ~CView() = default;

    // hint: bit set of what changed; 0 repaints nothing. sender: the view that
    // caused the change, or nullptr.
    virtual void OnUpdate(CView* sender, long hint) = 0;
};
