#pragma once
// The metrology parameters dialog ("Параметры метрологии"): the four
// threshold integers, the correction switch and type, P0..P4 and the method,
// with the parabola dialog ("Интерполяция параболой") that fills P2..P4.
// Both modal; the caller fills the members, runs exec() and on Accepted
// takes them back.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace dlv {

// The values the dialog edits.
struct MetrologyParams {
    int firstAmp = 3000, lastAmp = 500, uklon = 10, rost = 0;
    bool correction = true;
    int calibrationType = 1; // 1 polynomial, 0 table
    float p[5] = {0, 0, 0, 0, 0};
    int mode = 0; // 2 horn antenna units, else 1 (0: not chosen yet)
};

// Runs the dialog modally on params; true (params taken back) on OK. With
// typeChoiceEnabled false the calibration-type radios stay disabled (the
// device memory writer's use).
bool RunMetrologyParametersDialog(QWidget* parent, MetrologyParams& params, bool typeChoiceEnabled);

class CMetrologyParameters : public QDialog {
    Q_OBJECT
public:
    explicit CMetrologyParameters(QWidget* parent);

    MetrologyParams m_params;
    bool m_bTypeChoiceEnabled = true;

    // Control by id (1405..1414, 1258..1261, 1268).
    QWidget* Control(int id) const;
    void OnInterpolation();
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OnInitDialog();
    bool m_bInitialised = false;
    QLineEdit* m_pEdit[9] = {}; // 1405..1408, 1409..1412, 1414
    QCheckBox* m_pCorrection = nullptr;
    QRadioButton* m_pPolynom = nullptr;
    QRadioButton* m_pPoints = nullptr;
    QCheckBox* m_pHorn = nullptr;
};

class CInterpolParabolDlg : public QDialog {
    Q_OBJECT
public:
    explicit CInterpolParabolDlg(QWidget* parent);

    float X[3] = {0, 0, 0}, Y[3] = {0, 0, 0};
    float A = 0, B = 0, C = 0;

    // The six edits into X and Y, then the fit; A, B, C change only on success.
    bool Fit();
    void UpdateControls();
    // 1268 "Посчитать": Fit, UpdateControls, "Error parameters" on failure.
    void OnCalculate();
    void accept() override;
    QLineEdit* Edit(int id) const;

private:
    QLineEdit* m_pEdit[9] = {}; // 1558..1566
};

} // namespace dlv
