#pragma once
#include <QDialog>
#include <QPointer>

class QSpinBox;

namespace dlv {

class CDelvora32View;
class CF4Profile;

// The choice of a trace range to delete ("Удалить трассы"); the view owns the operation.
class CDelTracesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDelTracesDlg(CDelvora32View* owner);
    ~CDelTracesDlg() override;

    CF4Profile* m_pProfile = nullptr;

    void Create();
    void OnFirstTrace();
    void OnLastTrace();
    void OnDelete();
    int First() const;
    int Last() const;

private:
    int TraceCount() const;
    // The sight trace when the sight is on, else -1.
    int SightTrace() const;

    QPointer<CDelvora32View> m_pOwner;
    QSpinBox *m_first = nullptr, *m_last = nullptr;
};

} // namespace dlv
