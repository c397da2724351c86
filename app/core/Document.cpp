/*
 * Keeps the link between a document and the views it borrows in step on both sides: joining or
 * leaving the list also sets or clears the view's back pointer.
 */
#include "Document.h"

#include "FileUtil.h"

#include <algorithm>

namespace dlv {

CDocument::~CDocument() {
    for (CView* v : m_views)
        v->m_pDocument = nullptr;
}

void CDocument::SetPathName(const std::string& path) {
    m_strPathName = path;
    m_strTitle = FileNamePart(path);
}

void CDocument::AddView(CView* view) {
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    // A view that meanwhile belongs to another document keeps that link.
    if (view->m_pDocument == this)
        view->m_pDocument = nullptr;
}

void CDocument::UpdateAllViews() {
    for (CView* v : m_views)
        v->OnUpdate();
}

} // namespace dlv
