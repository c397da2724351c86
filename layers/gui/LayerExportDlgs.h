#pragma once
// The dialogs of the layers view's exports: the layer table options
// (CExportCSVDlg) and the DXF drawing options (CDxfFileProp) with its
// range-checked number edits (CDxfFileEditEx).
#include <QDialog>
#include <QSpinBox>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace dlv {

class CDelvora32ViewL;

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

// An integer edit with an up-down control that warns, in a balloon at the
// caret, when the typed value leaves its range; the value is the up-down's
// position, always within the range.
class CDxfFileEditEx : public QSpinBox {
    Q_OBJECT
public:
    explicit CDxfFileEditEx(QWidget* parent);
    void SetRange(int min, int max);
    bool IsInRange(const QString& text) const;
    bool TipShown() const { return m_tipShown; }

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void ShowRangeTip(bool show) const;
    mutable bool m_tipShown = false;
};

// "Параметры AutoCad файла": path, size or scale, unit, parts to draw, label
// sizes and axis steps, a live sketch. "экспортировать" writes the drawing
// and the dialog stays; "закрыть" ends it.
class CDxfFileProp : public QDialog {
    Q_OBJECT
public:
    explicit CDxfFileProp(CDelvora32ViewL* view);
    int exec() override;

    QString Path() const;
    CDxfFileEditEx* Edit(int id) const;
    QCheckBox* Check(int id) const;
    QRadioButton* Radio(int id) const;
    QComboBox* Units() const { return m_units; }
    QPushButton* ExportButton() const { return m_export; }
    QLabel* Label(int id) const;
    QWidget* Preview() const { return m_preview; }
    static QString UnitName(int unit);
    int UnitFactor() const;

    int64_t m_nLength = 0, m_nDepth = 0; // L and D, mm
    int m_nTopDepth = 0;
    int64_t m_llStart = 0, m_llLastPos = 0;

private:
    friend class DxfPreview;
    void OnInit();
    void OnExport();
    void OnBrowse();
    void ReadLayerModel();
    void SizeFromScale();
    void SetLabelSizeRanges();
    void SuggestAxisSteps();
    void UpdateRealSize();
    void EnableAxisControls();
    void Refresh();
    bool ConfirmOverwrite(const std::string& path);

    CDelvora32ViewL* m_pView;
    std::string m_strPath, m_strTitle;
    QLineEdit* m_path;
    QComboBox* m_units;
    QPushButton* m_export;
    QWidget* m_preview;
};

} // namespace dlv
