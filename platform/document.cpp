/*
 * Runs the new, open, save and close sequences around a derived class's ReadFile and WriteFile,
 * and passes updates to the views. A failed result from either becomes a message box here, so
 * callers get only true or false. Views are held as plain pointers and not owned, so a view must
 * be removed before it is destroyed.
 */
#include "platform/document.h"

#include <algorithm>

#include "platform/view.h"

namespace {
const char* const kErrorCaption = "Vantor-4";
}

void CDocument::AddView(CView* view) {
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) {
        m_views.push_back(view);
    }
}

void CDocument::RemoveView(CView* view) { std::erase(m_views, view); }

void CDocument::UpdateAllViews(CView* sender, long hint) {
    // A copy: a view may remove itself while it is being updated.
    const std::vector<CView*> views = m_views;
    // A view that another one removes during this loop is still called, so it must outlive the
    // loop.
    for (CView* view : views) {
        if (view != sender) view->OnUpdate(sender, hint);
    }
}

void CDocument::SetModifiedFlag(bool modified) {
    if (m_bModified == modified) return;
    m_bModified = modified;
    if (m_modifiedListener) m_modifiedListener(modified);
}

bool CDocument::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnOpenDocument(const std::string& path) {
    DeleteContents();
    const DocumentIoResult result = ReadFile(path);
    if (!result.ok) {
        // A read that fails partway may have filled some of the document already.
        DeleteContents();
        m_ui.MessageBox("Could not open \"" + path + "\".\n" + result.error, kErrorCaption,
                        MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnSaveDocument(const std::string& path) {
    if (!SaveCopy(path)) return false;
    SetModifiedFlag(false);
    return true;
}

bool CDocument::SaveCopy(const std::string& path) {
    const DocumentIoResult result = WriteFile(path);
    if (!result.ok) {
        m_ui.MessageBox("Could not save \"" + path + "\".\n" + result.error, kErrorCaption,
                        MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    return true;
}

void CDocument::OnCloseDocument() { DeleteContents(); }
