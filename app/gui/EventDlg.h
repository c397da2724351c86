#pragma once
// CEventDlg: the event log window of a document ("Протокол событий"): shows
// the lines of its CEventLog and undoes or redoes down to a double-clicked line.
#include <QDialog>
#include <QEvent>

#include <functional>
#include <string>

namespace dlv {

class CEventLog;
class CListBoxST;

// Message 1100 (WM_USER+76): a plain text line for the log, posted by other
// windows and threads (the acquisition window).
class EventTextEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 1100);
    explicit EventTextEvent(std::string text) : QEvent(kType), m_text(std::move(text)) {}
    std::string m_text;
};

class CEventDlg : public QDialog {
    Q_OBJECT
public:
    // log is borrowed from the owner, which outlives the window.
    CEventDlg(CEventLog* log, QWidget* parent);
    ~CEventDlg() override;

    // "Протокол событий: <document title>".
    void AppendDocTitle(const std::string& docTitle);
    void Refresh();
    CListBoxST* List() const { return m_pList; }

    // Closing hides the window; the owner clears its visibility switch here.
    std::function<void()> onHidden;

    // The window whose activation a text line gives back (owner kind 4).
    QWidget* m_pOwnerWindow = nullptr;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CEventLog* m_pLog;
    CListBoxST* m_pList;
};

// Icons of the lines: done, undone, not undoable (16 x 15).
QList<QImage> EventLogImages();

} // namespace dlv
