#pragma once
// CColorDlg: the palette window "Выбор окраски". Edits the 17 key colours of
// the palette, loads and saves colour sets, sets the white and black levels
// of the older profile and exports the colour table. Nothing reaches the
// owner before Apply ("Рисуй"), OK or a release of the slider.
#include "PaletteHolder.h"

#include <QDialog>
#include <QPointer>

class QPushButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CDelvora32View;

class CColorDlg : public QDialog {
    Q_OBJECT
public:
    // Owner kind 1: the profile view.
    explicit CColorDlg(CDelvora32View* owner);
    ~CColorDlg() override;

    // Filled by the owner before Create().
    PaletteHolder m_holder;
    int m_nOwnerKind = 0;
    ColorSetKeys m_keys;
    std::string m_strSetName; // the current set's file name, without folder

    void Create();
    void OnGrey();
    void OnOpen();
    void OnSave();
    void OnApply();
    void OnExportColorTable();
    void OnSliderReleased();

    // The key column: left, width, top; swatches 16 pixels high.
    QRect KeyColumn() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void accept() override;
    void reject() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void UpdateKeyColors() { m_keys = m_holder.Keys(); }

    QPointer<CDelvora32View> m_pOwner;
    QSpinBox *m_black = nullptr, *m_white = nullptr;
    QSlider* m_slider = nullptr;
    QWidget* m_controls = nullptr;
    QPushButton *m_open = nullptr, *m_save = nullptr, *m_grey = nullptr, *m_apply = nullptr, *m_export = nullptr;
};

} // namespace dlv
