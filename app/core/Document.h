#pragma once
// A small document/view base: a document owns its data and knows its views;
// views borrow the document and redraw on OnUpdate.
#include <string>
#include <vector>

namespace dlv {

class CDocument;

class CView {
public:
    virtual ~CView() = default;
    virtual void OnUpdate() {}
    CDocument* GetDocument() const { return m_pDocument; }

    // The next adjustment from an open tool window takes a new undo snapshot.
    bool m_bUndoPending = false;

private:
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
};

class CDocument {
public:
    virtual ~CDocument();

    const std::string& GetPathName() const { return m_strPathName; }
    // Sets the path and the title (the file name part).
    void SetPathName(const std::string& path);
    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::string& title) { m_strTitle = title; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // Saves to the document's own path (asking for one when it has none);
    // documents other than the profile's save themselves this way when the
    // operator closes a modified window.
    virtual bool DoFileSave() { return false; }

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return m_views; }
    void UpdateAllViews();

private:
    std::string m_strPathName;
    std::string m_strTitle;
    bool m_bModified = false;
    std::vector<CView*> m_views; // borrowed
};

} // namespace dlv
