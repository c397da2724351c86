#pragma once
// Spin boxes and buttons the profile view's small dialogs share.
#include <QDialogButtonBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

namespace dlv::viewdlg {

inline QSpinBox* Spin(QWidget* parent, int lo, int hi) {
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    // Rules run on steps and on leaving the edit, not on every keystroke.
    s->setKeyboardTracking(false);
    // A typed value beyond the range comes back as the nearest end.
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return s;
}

// What the spin's edit holds, clamped into the spin's range.
inline int ReadSpin(QSpinBox* s) {
    bool ok = false;
    const int v = s->cleanText().toInt(&ok);
    return std::clamp(ok ? v : s->value(), s->minimum(), s->maximum());
}

inline void SetSpin(QSpinBox* s, int value, int lo, int hi) {
    const QSignalBlocker b(s);
    s->setRange(lo, hi);
    s->setValue(value);
}

inline QDialogButtonBox* OkCancel(QDialog* d) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

} // namespace dlv::viewdlg
