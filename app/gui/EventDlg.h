#pragma once
// CEventDlg: the event log window of a document ("Протокол событий"): shows
// the lines of its CEventLog and undoes or redoes down to a double-clicked line.
#include <QDialog>

#include <functional>
#include <string>

namespace dlv {

class CEventLog;
class CListBoxST;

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

protected:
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
