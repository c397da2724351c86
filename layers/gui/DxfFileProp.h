#pragma once
#include "DxfFileEditEx.h"

#include <QDialog>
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
