#pragma once
#include <QDialog>
#include <QSpinBox>
#include <string>

class QCheckBox;
class QRadioButton;

namespace dlv {

// "Экспорт слоев в файл .htm": step, depth kind, road and concrete
// variants, coordinates, unit and columns. The caller sets m_nTraceStep,
// m_bCoords, m_nTitleKind and m_dwColumns and reads them after exec().
class CExportCSVDlg : public QDialog {
    Q_OBJECT
public:
    explicit CExportCSVDlg(QWidget* parent);
    int exec() override;
    void accept() override;

    int m_nStep = 0;      // mm
    int m_nTraceStep = 1; // mm
    int m_nInvHeight = 0; // 0 height, 1 depth
    bool m_bRoad = true, m_bConcrete = false, m_bCoords = false;
    int m_nUnit = 1; // 1 metres, 0 millimetres
    int m_nTitleKind = 0;
    int m_dwColumns = 7;

    QCheckBox* Check(int id) const;
    QRadioButton* Radio(int id) const;
    QSpinBox* StepSpin() const { return m_step; }

private:
    void OnInit();
    void OnRoad();
    void OnConcrete();
    void OnCoords();
    void ColumnRule();
    void SetSpinRange();
    QSpinBox* m_step;
    QRadioButton *m_height, *m_depth, *m_metres, *m_mm;
    QCheckBox *m_road, *m_concrete, *m_coords, *m_cols[3];
};

} // namespace dlv
