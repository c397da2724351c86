#pragma once
// The profile view's small dialogs: visible section, image size, page setup,
// tape measure, length correction and the trace-step table.
#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

namespace dlv {

class CF4Profile;

// "Выбрать видимый участок": first and last trace and the section size.
class CSelectWinDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectWinDlg(QWidget* parent = nullptr);
    int exec() override;
    int m_nTotal = 0, m_nLast = 0, m_nFirst = 0, m_nSize = 0;
    QString m_strText;
    static constexpr int kMaxSize = 250000;
    QSpinBox* m_pFirst; // first trace of the section
    QSpinBox* m_pLast;  // last trace of the section
    QSpinBox* m_pSize;  // section size

    void OnInitDialog();
    void accept() override;

private:
    void OnFirstChanged(int v);
    void OnLastChanged(int v);
    void OnSizeChanged(int v);
    QLabel* m_pText;
};

// "Размеры изображения": the image size in pixels or through scales 1:N.
class CBitmapSizeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBitmapSizeDlg(QWidget* parent = nullptr);
    int exec() override;
    int m_nHeight = 0, m_nWidth = 0, m_nThird = 0;
    int m_nVertScale = 1, m_nHorScale = 1, m_nThirdScale = 1;
    bool m_bScaleMode = false, m_bScaleForbidden = false;
    int m_nScreenPixelsY = 0, m_nScreenPixelsX = 0, m_nScreenSizeY = 0, m_nScreenSizeX = 0;
    int64_t m_nVertExtent = 1, m_nHorExtent = 1;
    int m_nHorStep = 0, m_nVertStep = 0;
    int m_nGraphInterval = 8, m_nGraphAmplitude = 4;
    bool m_bFill = true;

    QSpinBox *m_pWidth, *m_pHeight, *m_pThird, *m_pHorScale, *m_pVertScale, *m_pThirdScale;
    QSpinBox *m_pHorStep, *m_pVertStep, *m_pInterval, *m_pAmplitude;
    QCheckBox* m_pFill;
    QRadioButton *m_pSizeMode, *m_pScaleModeBtn;

    void OnInitDialog();
    void UpdateModeControls();
    // The sizes from the scales; false when a size hit its cap (the scale then moves).
    bool UpdateScaledSize();
    void accept() override;
};

// Print margins (mm) and options, as the page setup keeps them.
struct PrintLayout {
    int marginTop = 0, marginBottom = 0, marginLeft = 0, marginRight = 0;
    int headerHeight = 20; // mm
    bool printTable = true, printScale = true, flipImage = false;
    static PrintLayout Load();
    void Save() const;
};

class CPageSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPageSetupDlg(QWidget* parent = nullptr);
    int exec() override;
    PrintLayout m_settings;
    QSpinBox *m_pTop, *m_pBottom, *m_pLeft, *m_pRight;
    QCheckBox *m_pTable, *m_pScale, *m_pFlip;
    void accept() override;
};

// The tape measure: depth difference and distance between the point where the
// right-button drag started and the pointer.
class CRuletkaDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRuletkaDlg(QWidget* owner = nullptr);
    // Horizontal positions and depths in centimetres.
    void ShowMeasure(double x0, double d0, double x1, double d1);
    QLineEdit* m_pDepth;
    QLineEdit* m_pDistance;
    QWidget* m_pOwner;
    int m_nAnchorX = 0, m_nAnchorY = 0;

protected:
    void showEvent(QShowEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
};

// "Коррекция длины профиля": a new length or step, one following the other.
class CLengthCorrectionDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLengthCorrectionDlg(QWidget* parent = nullptr);
    int exec() override;
    int m_nLengthNow = 0, m_nLengthNew = 0, m_nStepNow = 0, m_nStepNew = 0;
    bool m_bMovePositions = true;
    CF4Profile* m_pProfile = nullptr;
    int m_nEditGuard = 0;
    QLineEdit *m_pStepNow, *m_pStepNew, *m_pLengthNowEdit, *m_pLengthNewEdit;
    QCheckBox* m_pMove;
    void OnInitDialog();
    void OnLengthChanged(const QString& text);
    void OnStepChanged(const QString& text);
    void accept() override;
};

// "Таблица распределения расстояний между трассами".
class CStepSizes : public QDialog {
    Q_OBJECT
public:
    explicit CStepSizes(QWidget* parent = nullptr);
    int exec() override;
    CF4Profile* m_pProfile = nullptr;
    int m_nStepWidth = 10, m_nRows = 22;
    QListWidget* m_pList;
    QSpinBox *m_pWidthSpin, *m_pRowsSpin;
    // Empty without a profile (the caller then says so).
    bool OnInitDialog();
    void OnApply();
};

} // namespace dlv
