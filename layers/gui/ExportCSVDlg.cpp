/*
 * Lets the user choose how layers are written out as a table and remembers the choices between
 * runs. Controls are built once, but their state is loaded by OnInit() at the start of exec(),
 * after the caller has set the public fields. The road, concrete and coordinates handlers restrict
 * one another, the unit and the columns, and pass through ColumnRule() to settle the column bits.
 * The step is kept in millimetres whatever unit is displayed. OK copies the controls into the
 * fields and the settings, while Cancel stores nothing.
 */
#include "ExportCSVDlg.h"
#include "LayerExportControls.h"

#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "DxfWriter.h"
#include "FileAsk.h"
#include "LayerExportIds.h"
#include "MessageSink.h"
#include "ProgressSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cerrno>
#include <cmath>
#include <fstream>

namespace dlv {

namespace {

const char *const kCsv = "SectView";

} // namespace

CExportCSVDlg::CExportCSVDlg(QWidget *parent) : QDialog(parent) {
    setObjectName("CExportCSVDlg");
    auto *grid = new QGridLayout(this);
    m_step = layexpdlg::Named(this, 1405, new QSpinBox(this));
    m_step->setAccelerated(true); // held arrows speed up, as the step's spin did
    grid->addWidget(new QLabel(LoadQString(xids::kCsvStep), this), 0, 0);
    grid->addWidget(m_step, 0, 1);
    m_metres = layexpdlg::Named(this, 1523, new QRadioButton(LoadQString(xids::kM), this));
    m_mm = layexpdlg::Named(this, 1524, new QRadioButton(LoadQString(xids::kMm), this));
    auto *unit = new QHBoxLayout;
    unit->addWidget(m_metres);
    unit->addWidget(m_mm);
    grid->addLayout(unit, 0, 2);
    m_height = layexpdlg::Named(this, 1295, new QRadioButton(LoadQString(xids::kHeight), this));
    m_depth = layexpdlg::Named(this, 1296, new QRadioButton(LoadQString(xids::kDepthWord), this));
    grid->addWidget(m_height, 1, 0);
    grid->addWidget(m_depth, 1, 1);
    // Two choices side by side: each pair is a group of its own.
    layexpdlg::Pair(this, m_metres, m_mm);
    layexpdlg::Pair(this, m_height, m_depth);
    m_road = layexpdlg::Named(this, 1399, new QCheckBox(LoadQString(xids::kRoad), this));
    m_concrete = layexpdlg::Named(this, 1400, new QCheckBox(LoadQString(xids::kConcrete), this));
    m_coords = layexpdlg::Named(this, 1488, new QCheckBox(LoadQString(xids::kCoords), this));
    grid->addWidget(m_road, 2, 0);
    grid->addWidget(m_concrete, 2, 1);
    grid->addWidget(m_coords, 2, 2);
    const unsigned colText[3] = {xids::kMaterialWord, xids::kDepthWord, xids::kThicknessWord};
    for (int i = 0; i < 3; ++i) {
        m_cols[i] = layexpdlg::Named(this, 1258 + i, new QCheckBox(LoadQString(colText[i]), this));
        grid->addWidget(m_cols[i], 3, i);
        // Bit i of m_dwColumns follows box i: 0 material, 1 depth, 2 thickness. Since clicked
        // fires on user action and not on setChecked(), ColumnRule() can set the boxes without
        // coming back here.
        connect(m_cols[i], &QCheckBox::clicked, this,
                [this, i](bool on) { m_dwColumns = on ? m_dwColumns | (1 << i) : m_dwColumns & ~(1 << i); });
    }
    auto *ok = layexpdlg::Named(this, 1, new QPushButton("OK", this));
    auto *cancel = layexpdlg::Named(this, 2, new QPushButton(LoadQString(xids::kCancel), this));
    grid->addWidget(ok, 4, 1);
    grid->addWidget(cancel, 4, 2);
    connect(ok, &QPushButton::clicked, this, &CExportCSVDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CExportCSVDlg::reject);
    connect(m_road, &QCheckBox::clicked, this, &CExportCSVDlg::OnRoad);
    connect(m_concrete, &QCheckBox::clicked, this, &CExportCSVDlg::OnConcrete);
    connect(m_coords, &QCheckBox::clicked, this, &CExportCSVDlg::OnCoords);
    // The unit must change before SetSpinRange(), which reads m_nUnit to pick the range and the
    // divisor.
    connect(m_metres, &QRadioButton::clicked, this, [this] {
        m_nUnit = 1;
        SetSpinRange();
    });
    connect(m_mm, &QRadioButton::clicked, this, [this] {
        m_nUnit = 0;
        SetSpinRange();
    });
}

QCheckBox *CExportCSVDlg::Check(int id) const {
    return findChild<QCheckBox *>(QString::number(id));
}
QRadioButton *CExportCSVDlg::Radio(int id) const {
    return findChild<QRadioButton *>(QString::number(id));
}

// Loading waits until here because the constructor runs before the caller can set m_nTitleKind,
// m_dwColumns and the other inputs.
int CExportCSVDlg::exec() {
    OnInit();
    return QDialog::exec();
}

// Shows m_nStep in the current unit, so 2000 mm appears as 2 in metres. The range is set first
// because setValue() clamps to the range in force.
void CExportCSVDlg::SetSpinRange() {
    const QSignalBlocker block(m_step);
    if (m_nUnit == 1) {
        m_step->setRange(0, 1000);
        m_step->setValue(m_nStep / 1000);
    } else {
        m_step->setRange(0, 999);
        m_step->setValue(m_nStep);
    }
}

void CExportCSVDlg::OnInit() {
    // A stored width of 0 means no position was saved yet, so Qt places the window. Only the
    // position is restored, not the size.
    const int w = GetProfileInt(kCsv, "WidthCSVWindow", 0);
    if (w != 0)
        move(GetProfileInt(kCsv, "LeftCSVWindow", 0), GetProfileInt(kCsv, "TopCSVWindow", 0));
    m_bCoords = GetProfileInt(kCsv, "CSV_Coords", m_bCoords ? 1 : 0) != 0;
    // A step the caller has already set wins over the stored one.
    if (m_nStep == 0)
        m_nStep = GetProfileInt(kCsv, "StepCSV", 1);
    m_nInvHeight = GetProfileInt(kCsv, "InvHeight", 0);
    (m_nInvHeight == 1 ? m_depth : m_height)->setChecked(true);
    m_nTraceStep = std::max(m_nTraceStep, 1);
    m_nStep = std::max(m_nStep, 1);
    // The unit has to be loaded before the road handler below, which may force it to metres.
    m_nUnit = GetProfileInt(kCsv, "MesureUnitType", m_nUnit) == 0 ? 0 : 1;
    m_bConcrete = GetProfileInt(kCsv, "Concreat", 0) != 0;
    m_concrete->setChecked(m_bConcrete);
    // setChecked() does not emit clicked, so the handlers are called by hand to apply their side
    // effects. A stored concrete choice takes precedence, and the road setting is then not read.
    if (m_bConcrete)
        OnConcrete();
    else {
        m_bRoad = GetProfileInt(kCsv, "Road", 1) != 0;
        m_road->setChecked(m_bRoad);
        if (m_bRoad)
            OnRoad();
    }
    (m_nUnit == 1 ? m_metres : m_mm)->setChecked(true);
    // This comes before OnCoords(), which sets the spin to 0; in the opposite order the stored
    // step would overwrite that zero.
    SetSpinRange();
    m_coords->setChecked(m_bCoords);
    if (m_bCoords)
        OnCoords();
    setWindowTitle(LoadQString(m_nTitleKind == 1 ? xids::kCsvTitleXls : xids::kCsvTitleHtm));
    for (int i = 0; i < 3; ++i)
        m_cols[i]->setChecked(m_dwColumns & (1 << i));
    ColumnRule();
}

// Coordinates take precedence over concrete. Starting from 7 (all three columns), coordinates give
// (7 & ~3) | 4 = 4, thickness alone, and concrete gives (7 & ~2) | 5 = 5, material and thickness.
// The boxes are locked while either rule holds; releasing it unlocks them but does not bring back
// the earlier selection.
void CExportCSVDlg::ColumnRule() {
    bool fixed = false;
    if (m_bCoords) {
        m_dwColumns = (m_dwColumns & ~0x3) | 0x4;
        fixed = true;
    } else if (m_bConcrete) {
        m_dwColumns = (m_dwColumns & ~0x2) | 0x5;
        fixed = true;
    }
    for (int i = 0; i < 3; ++i) {
        if (fixed)
            m_cols[i]->setChecked(m_dwColumns & (1 << i));
        m_cols[i]->setEnabled(!fixed);
    }
}

void CExportCSVDlg::OnRoad() {
    m_bRoad = m_road->isChecked();
    // Road output is in metres, so millimetres are locked out. Unticking unlocks them but leaves
    // metres selected.
    if (m_bRoad) {
        m_metres->setChecked(true);
        m_mm->setEnabled(false);
        m_nUnit = 1;
        SetSpinRange();
    } else
        m_mm->setEnabled(true);
    ColumnRule();
}

void CExportCSVDlg::OnConcrete() {
    m_bConcrete = m_concrete->isChecked();
    if (m_bConcrete) {
        // Clearing the box in code does not emit clicked, so OnRoad() is called to reset m_bRoad
        // and unlock millimetres before the road box is disabled.
        if (m_road->isChecked()) {
            m_road->setChecked(false);
            OnRoad();
        }
        m_road->setEnabled(false);
    } else
        m_road->setEnabled(true);
    ColumnRule();
}

void CExportCSVDlg::OnCoords() {
    m_bCoords = m_coords->isChecked();
    if (m_bCoords)
        m_step->setValue(0);
    m_step->setEnabled(!m_bCoords);
    ColumnRule();
}

void CExportCSVDlg::accept() {
    m_nInvHeight = m_depth->isChecked() ? 1 : 0;
    // Back to millimetres, the reverse of SetSpinRange(): 3 in metres is stored as 3000.
    m_nStep = m_nUnit == 1 ? m_step->value() * 1000 : m_step->value();
    WriteProfileInt(kCsv, "StepCSV", m_nStep);
    WriteProfileInt(kCsv, "InvHeight", m_nInvHeight);
    WriteProfileInt(kCsv, "Road", m_bRoad ? 1 : 0);
    WriteProfileInt(kCsv, "Concreat", m_bConcrete ? 1 : 0);
    WriteProfileInt(kCsv, "MesureUnitType", m_nUnit);
    // The geometry of a minimized window is not worth restoring, so the previously stored one is
    // kept.
    if (!isMinimized()) {
        WriteProfileInt(kCsv, "HeightCSVWindow", height());
        WriteProfileInt(kCsv, "WidthCSVWindow", width());
        WriteProfileInt(kCsv, "LeftCSVWindow", x());
        WriteProfileInt(kCsv, "TopCSVWindow", y());
    }
    WriteProfileInt(kCsv, "CSV_Coords", m_bCoords ? 1 : 0);
    QDialog::accept();
}

} // namespace dlv
