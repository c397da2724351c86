#pragma once
// CColorLevelsDlg: the colour-levels window "Уровни закраски". Sets where
// the palette starts and ends on the amplitude axis (white and black level),
// a dead zone around zero, contrast, brightness, the logarithmic mode and the
// detector strip's limits, over the amplitude envelope of the whole profile.
// The 17 key colours are edited and kept in colour sets as in the palette
// window.
#include "PaletteHolder.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CDelvora32View;
class CF4Profile;

// What a window other than the profile view gives the colour levels window
// it opens (owner kind 2 the layers view, 3 the block view).
class ILevelsOwner {
public:
    virtual ~ILevelsOwner() = default;
    virtual bool ApplyLevels(int white, int black, int deadZone) = 0;
    virtual bool ApplyPalette(const PaletteHolder& holder, int brightness) = 0;
    virtual void LevelsClosed() = 0;
};

class CColorLevelsDlg : public QDialog {
    Q_OBJECT
public:
    // Owner kind 1: the profile view.
    explicit CColorLevelsDlg(CDelvora32View* owner);
    CColorLevelsDlg(QWidget* parent, ILevelsOwner* owner);
    ~CColorLevelsDlg() override;

    // Filled by the owner before Create().
    int m_nOwnerKind = 0;
    CF4Profile* m_pProfile = nullptr;
    int m_nWhite = 0, m_nBlack = 0, m_nDeadZone = 0, m_nBrightness = 0;
    int m_nMagnitPorog = 100, m_nMagnitLevel = 5000;
    PaletteHolder m_holder;
    ColorSetKeys m_keys;
    std::string m_strSetName;

    // The levels, palette and range of p (which then is m_pProfile).
    void TakeProfile(CF4Profile& p);
    void Create();
    void OnApply();
    void OnLogToggle();
    void OnOpen();
    void OnSave();
    void OnGrey();
    void OnContrastReset();
    void OnBrightnessReset();
    void OnContrastReleased();
    void OnBrightnessReleased();
    void OnIndicatorReleased(bool lower);

    // Geometry of the painted parts (client coordinates).
    QRect EnvelopeRect() const { return m_rcEnvelope; }
    int KeyRowTop() const { return height() - 83; }
    int ZeroX() const { return m_rcEnvelope.left() + m_rcEnvelope.width() / 2; }
    // Pixels per amplitude unit of the level lines and clicks.
    double Scale() const;
    // The envelope as drawn (built on the next paint when missing).
    const QImage& Envelope() const { return m_envelope; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void accept() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void UpdateKeyColors() { m_keys = m_holder.Keys(); }
    void BuildEnvelope();
    void Relayout();
    void DisplayRange(double* lo, double* hi) const;

    QPointer<CDelvora32View> m_pOwner;
    ILevelsOwner* m_pLevelsOwner = nullptr;
    // The palette to the other owner, with the brightness shown.
    void PaletteToOwner();
    QRect m_rcEnvelope;
    QImage m_envelope;
    QSpinBox *m_black = nullptr, *m_white = nullptr, *m_dead = nullptr;
    QLabel *m_blackLabel = nullptr, *m_whiteLabel = nullptr, *m_deadLabel = nullptr;
    QSlider *m_contrast = nullptr, *m_brightness = nullptr, *m_porog = nullptr, *m_level = nullptr;
    QLabel *m_porogLabel = nullptr, *m_levelLabel = nullptr;
    QLineEdit *m_contrastText = nullptr, *m_brightnessText = nullptr;
    QPushButton *m_contrastReset = nullptr, *m_brightnessReset = nullptr;
    QCheckBox* m_log = nullptr;
    QPushButton *m_open = nullptr, *m_save = nullptr, *m_grey = nullptr, *m_apply = nullptr, *m_ok = nullptr,
                *m_cancel = nullptr;
};

} // namespace dlv
