#pragma once
// The small windows of the layers view: layer properties, automatic
// picking options, image size and scale, the trough file choice.
#include <QColor>
#include <QDialog>
#include <QImage>

#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace dlv {

struct AutoPickOptions;
struct LayerProps;
class CLayersProf;

// The ink of hatch pattern n in colour ink, each pixel an enlarge x enlarge block.
QImage PatternImage(int n, QColor ink, int enlarge);

// "Свойства слоя": permittivity and speed, boundary colour, the fill pattern
// of the layer below, the name, its thickness at one trace, another number
// and the depth model. Changes the layer set itself only when renumbering
// or switching the depth model.
class CLayerProp : public QDialog {
    Q_OBJECT
public:
    CLayerProp(QWidget* parent, LayerProps& props);
    int m_nLayerId = -1;
    double m_dEpsilon = 1, m_dVelocity = 300;
    uint32_t m_crColor = 0;
    QString m_strNote;
    int m_nPattern = 0;
    CLayersProf* m_pLayers = nullptr;
    int m_nTrace = 0;
    int m_nThickness = 0;

    bool ComputeVelocity();
    void ShowVelocity();
    bool ComputeThickness();
    void ShowThickness();
    void FillLayerList();
    void accept() override;
    // The control of a template id ("1415"), for tests.
    QWidget* Control(int id) const;

private:
    void OnEpsilonEdited();
    void OnLayerChosen();
    void OnRenumber();
    void OnColour();
    void ShowLayer();
    // Caption, speed, thickness and pattern of the layer m_nLayerId.
    void ShowChosenLayer();
    QLineEdit *m_pEpsilon, *m_pVelocity, *m_pThickness, *m_pNote;
    QSpinBox *m_pEpsSpin, *m_pNumber;
    QPushButton *m_pColour, *m_pRenumber;
    QComboBox* m_pList;
    QButtonGroup* m_pPatterns;
    QCheckBox* m_pBase;
};

// Modal layer properties; true on OK with props changed.
bool EditLayerProps(QWidget* parent, LayerProps& props);
// The modeless options window of automatic picking, bound to opts (which
// must outlive it: the view owns both); the window, which deletes itself on closing.
QDialog* ShowAutoPickOptions(QWidget* view, AutoPickOptions& opts);
// Image size in pixels, true scale and the two scale denominators; true on OK.
bool AskImageSize(QWidget* parent, int* colsRows, bool* trueScale, int* vertScale, int* horScale);
// Layer file i (0 left, 1 middle, 2 right) of the trough strip; empty on cancel.
std::string AskTroughFile(QWidget* parent, int i, const std::string& docPath);

} // namespace dlv
