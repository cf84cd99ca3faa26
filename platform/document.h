#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/uiservices.h"

class CView;

// Outcome of reading or writing a document's file; error says why it failed.
struct DocumentIoResult {
    bool ok = true;
    std::string error;

    static DocumentIoResult Success() { return {}; }
    static DocumentIoResult Failure(std::string why) { return {false, std::move(why)}; }
};

// A document with its views and modified flag, and the New / Open / Save /
// Close sequences that derived documents build on.
class CDocument {
public:
    explicit CDocument(UiServices& ui) : m_ui(ui) {}
    virtual ~CDocument() = default;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    void AddView(CView* view);
    void RemoveView(CView* view);
    // Calls OnUpdate of every view except sender.
    void UpdateAllViews(CView* sender, long hint);

    // The user interface the document reports to.
    UiServices& Ui() const { return m_ui; }

    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true);
    // Told each time the modified flag changes, with its new value (the
    // window's title mark follows it).
    void SetModifiedListener(std::function<void(bool modified)> listener) {
        m_modifiedListener = std::move(listener);
    }

    // Empties the document and clears the modified flag.
    virtual bool OnNewDocument();
    // Empties the document and reads path. On failure the user is told why,
    // the document is emptied again and false returned.
    virtual bool OnOpenDocument(const std::string& path);
    // Writes path and clears the modified flag. On failure the user is told
    // why and the document stays as it was, modified flag included.
    virtual bool OnSaveDocument(const std::string& path);
    // Writes path and leaves the modified flag as it is (a copy); on failure
    // the user is told why.
    bool SaveCopy(const std::string& path);
    // Empties the document.
    virtual void OnCloseDocument();
    // Releases the document's contents.
    virtual void DeleteContents() {}

protected:
    virtual DocumentIoResult ReadFile(const std::string& path) = 0;
    virtual DocumentIoResult WriteFile(const std::string& path) = 0;

    UiServices& m_ui;

private:
    std::vector<CView*> m_views;
    bool m_bModified = false;
    std::function<void(bool)> m_modifiedListener;
};
