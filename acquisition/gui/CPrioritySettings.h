#pragma once
// CPrioritySettings (307 "Установка приоритетов"): the scheduling priority of
// the acquisition worker and of the window's drawing while the radar runs.
// Modeless, deletes itself when closed; Cancel (and the window's command
// pressed again) gives back the priorities it opened with.
#include <QDialog>
#include <QPointer>

class QAbstractButton;
class QButtonGroup;

namespace dlv {

class CScanDlg;

class CPrioritySettings : public QDialog {
    Q_OBJECT
public:
    explicit CPrioritySettings(CScanDlg *owner);

    // The buttons by id: worker 1295, 1523, 1524, 1296, 1299; drawing 1305 to 1309.
    QAbstractButton *Button(int id) const;
    // The id of the marked button of a group (0 worker, 1 drawing); 0 when none.
    int Marked(int group) const;
    int SavedWorkerPriority() const { return m_nSavedWorkerPriority; }

    void reject() override;

private:
    void MarkWorker();
    void OnWorker(int priority);
    void OnDrawing(int priority);

    QPointer<CScanDlg> m_pOwner;
    int m_nTemplateId = 307;
    int m_nSavedWorkerPriority = 0;
    int m_nSavedDrawPriority = 0;
    QButtonGroup *m_pGroups[2] = {};
};

} // namespace dlv
