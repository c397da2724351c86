/*
 * Gathers the user's input for layer properties, automatic picking, image size and trough files.
 * CLayerProp works on its own copies of the values, and EditLayerProps() hands them back only on
 * OK; renumbering and the depth model switch instead act on the shared layer set at once, so
 * Cancel does not undo them. Within that dialog a permittivity change leads to a new speed, and
 * the speed to a new thickness at one trace. The picking options window is modeless and writes
 * each change straight into the caller's structure. The image size and trough file questions are
 * modal and finish within one call.
 */
#include "LayerDialogs.h"

#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "LayersStringIds.h"
#include "StringTable.h"
#include "QtStringTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace dlv {

namespace {

// The box belongs to d and is freed with it. Connecting to &QDialog::accept still reaches
// CLayerProp::accept(), because the call through the member pointer is virtual.
QDialogButtonBox* OkCancel(QDialog* d) {
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}
} // namespace

CLayerProp::CLayerProp(QWidget* parent, LayerProps& p) : QDialog(parent) {
    setObjectName("CLayerProp");
    m_nLayerId = p.id;
    m_dEpsilon = p.epsilon;
    m_dVelocity = p.velocity;
    // Only the low 24 bits are colour. In the boundaries' packed crColor the top byte holds the
    // fill pattern, which is kept apart in m_nPattern.
    m_crColor = p.colour & 0xFFFFFF;
    m_nPattern = p.fill;
    m_strNote = QString::fromStdString(p.name);
    m_pLayers = p.layers;
    m_nTrace = p.trace;
    setWindowTitle(LoadQString(66921));
    auto* grid = new QGridLayout(this);
    const auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    m_pEpsilon = new QLineEdit(this);
    m_pEpsSpin = new QSpinBox(this);
    // The spin counts tenths: 10 to 10000 stands for 1.0 to 1000.0, the same limits
    // OnEpsilonEdited() clamps to.
    m_pEpsSpin->setRange(10, 10000);
    m_pVelocity = new QLineEdit(this);
    m_pVelocity->setReadOnly(true);
    m_pThickness = new QLineEdit(this);
    m_pThickness->setReadOnly(true);
    m_pNote = new QLineEdit(m_strNote, this);
    m_pColour = new QPushButton(LoadQString(66918), this);
    m_pList = new QComboBox(this);
    m_pNumber = new QSpinBox(this);
    m_pRenumber = new QPushButton(LoadQString(66914), this);
    m_pBase = new QCheckBox(LoadQString(66915), this);
    grid->addWidget(new QLabel(LoadQString(66919), this), 0, 0);
    grid->addWidget(named(m_pEpsilon, 1415), 0, 1);
    grid->addWidget(named(m_pEpsSpin, 1099), 0, 2);
    grid->addWidget(new QLabel(LoadQString(66920), this), 1, 0);
    grid->addWidget(named(m_pVelocity, 1161), 1, 1);
    grid->addWidget(new QLabel(LoadQString(66912), this), 2, 0);
    grid->addWidget(named(m_pThickness, 1162), 2, 1);
    grid->addWidget(named(m_pColour, 1160), 3, 0);
    grid->addWidget(new QLabel(LoadQString(66913), this), 4, 0);
    grid->addWidget(named(m_pNote, 1194), 4, 1, 1, 2);
    // Three rows of 8, 8 and 4 pattern buttons; the hidden 1315..1318 stand for 20..23.
    static const int kPatternIds[24] = {1295, 1523, 1524, 1296, 1299, 1300, 1301, 1302, 1303, 1304, 1305, 1306,
                                        1307, 1308, 1309, 1310, 1311, 1312, 1313, 1314, 1315, 1316, 1317, 1318};
    auto* patterns = new QWidget(this);
    auto* pg = new QGridLayout(patterns);
    m_pPatterns = new QButtonGroup(this);
    m_pPatterns->setExclusive(true);
    for (int i = 0; i < 24; ++i) {
        auto* b = new QPushButton(patterns);
        b->setCheckable(true);
        b->setObjectName(QString::number(kPatternIds[i]));
        // Buttons 20 to 23 borrow the image of pattern 0, as they are hidden. They are still
        // created so that a layer with such a pattern has a button to check and keeps its number
        // through OK.
        const QImage ink = PatternImage(i < 20 ? i : 0, Qt::black, 2);
        QImage face(ink.size(), QImage::Format_ARGB32);
        face.fill(Qt::white);
        // The temporary painter ends with this statement, so drawing is finished before face is
        // turned into a pixmap.
        QPainter(&face).drawImage(0, 0, ink);
        b->setIcon(QPixmap::fromImage(face));
        b->setIconSize(QSize(32, 32));
        b->setVisible(i < 20);
        // The group id is the pattern number itself, which is what accept() reads from
        // checkedId(); the object name is unrelated to it.
        m_pPatterns->addButton(b, i);
        pg->addWidget(b, i / 8, i % 8);
    }
    grid->addWidget(new QLabel(LoadQString(66922), this), 5, 0);
    grid->addWidget(patterns, 6, 0, 1, 3);
    grid->addWidget(new QLabel(LoadQString(66916), this), 7, 0);
    grid->addWidget(named(m_pList, 1321), 7, 1);
    grid->addWidget(named(m_pNumber, 1405), 8, 1);
    grid->addWidget(named(m_pRenumber, 1412), 8, 2);
    grid->addWidget(named(m_pBase, 1258), 9, 0, 1, 2);
    grid->addWidget(OkCancel(this), 10, 0, 1, 3);

    FillLayerList();
    m_pEpsSpin->setValue(int(m_dEpsilon * 10));
    m_pEpsilon->setText(QString::asprintf("%4.2f", m_dEpsilon));
    const int last = m_pLayers ? m_pLayers->m_nLastNameId : 1;
    // A layer may take an existing number from 2 up or the next free one: with a last id of 5 the
    // range is 2 to 6. Without a layer set only 2 is left.
    m_pNumber->setRange(2, std::max(last + 1, 2));
    m_pNumber->setValue(std::max(m_nLayerId, 1));
    // Replaces the speed passed in by the one derived from the permittivity, unless the
    // permittivity is below 1.
    ComputeVelocity();
    ShowChosenLayer();
    m_pRenumber->setEnabled(m_nLayerId > 1);
    m_pBase->setChecked(m_pLayers && m_pLayers->m_nDepthType != 0);
    // Signals are connected only after the controls are filled. Otherwise setting the base box
    // above would already call SetDepthType() on the layer set.
    connect(m_pEpsilon, &QLineEdit::textEdited, this, &CLayerProp::OnEpsilonEdited);
    connect(m_pEpsSpin, &QSpinBox::valueChanged, this, [this](int v) {
        // Stops a spin value that merely mirrors the permittivity from coarsening it: with 4.52
        // the spin holds 45, lround(45.2) is also 45, and the finer number stays.
        if (int(std::lround(m_dEpsilon * 10)) == v)
            return;
        m_dEpsilon = v * 0.1;
        m_pEpsilon->setText(QString::asprintf("%4.2f", m_dEpsilon));
        // setText() does not emit textEdited, so the recalculation is started by hand. It parses
        // the text just written.
        OnEpsilonEdited();
    });
    connect(m_pColour, &QPushButton::clicked, this, &CLayerProp::OnColour);
    connect(m_pList, &QComboBox::activated, this, &CLayerProp::OnLayerChosen);
    connect(m_pRenumber, &QPushButton::clicked, this, &CLayerProp::OnRenumber);
    connect(m_pBase, &QCheckBox::toggled, this, [this](bool on) {
        if (m_pLayers)
            m_pLayers->SetDepthType(on ? 1 : 0);
    });
    ShowLayer();
}

QWidget* CLayerProp::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// 300 is the speed at permittivity 1, and it falls with the square root: permittivity 4 gives 150,
// 9 gives 100. Below 1 it returns false and leaves the old speed in place.
bool CLayerProp::ComputeVelocity() {
    if (m_dEpsilon < 1)
        return false;
    m_dVelocity = 300 / std::sqrt(m_dEpsilon);
    return true;
}

// The display drops the fraction, while m_dVelocity keeps it for the thickness and the caller:
// permittivity 6 gives about 122.47 and shows 122.
void CLayerProp::ShowVelocity() { m_pVelocity->setText(QString::asprintf("%d", int(m_dVelocity))); }

// Recomputes the speed first, so the thickness always matches the current permittivity. A
// permittivity below 1 or a missing layer set leaves the previous thickness untouched.
bool CLayerProp::ComputeThickness() {
    if (!ComputeVelocity())
        return false;
    if (!m_pLayers)
        return true;
    const CLayersProf& L = *m_pLayers;
    // Zero is the answer when the trace is out of range or the layer does not occur in it.
    m_nThickness = 0;
    if (m_nTrace >= 0 && m_nTrace < L.m_nRows) {
        const LayerRow& r = L.m_pRows[size_t(m_nTrace)];
        // A layer reaches from its own boundary to the next one, so the last boundary of the row
        // has no thickness and is not tested. The first match decides.
        for (int i = 0; i + 1 < r.nCount; ++i)
            if (r.b[i].nId == m_nLayerId) {
                // The sample distance is scaled by time range and speed over twice the sample
                // count. With 100 samples between boundaries, a time range of 100, speed 100 and
                // 500 samples per trace this is 100 * 10000 / 1000 = 1000. The max() keeps the
                // divisor from being zero.
                m_nThickness = int((r.b[i + 1].nSample - r.b[i].nSample) * (L.m_nTimeRange * m_dVelocity) /
                                   (2.0 * std::max(L.m_nSamplesPerTrace, 1)));
                break;
            }
    }
    return true;
}

void CLayerProp::ShowThickness() { m_pThickness->setText(QString::asprintf("%d", m_nThickness)); }

void CLayerProp::OnEpsilonEdited() {
    bool ok = false;
    // A decimal comma is accepted as well as a point. Text that is no number, such as an empty
    // field in the middle of typing, changes nothing.
    const double v = m_pEpsilon->text().trimmed().replace(',', '.').toDouble(&ok);
    if (!ok)
        return;
    // The lower limit also guarantees that ComputeVelocity() succeeds. The text itself is not
    // rewritten, so the cursor is not disturbed while typing.
    m_dEpsilon = std::clamp(v, 1.0, 1000.0);
    {
        // Without the blocker, typing 4.57 would put 45 in the spin, whose handler would compare
        // it with 46 and rewrite the field as 4.50.
        const QSignalBlocker block(m_pEpsSpin);
        m_pEpsSpin->setValue(int(m_dEpsilon * 10));
    }
    ComputeVelocity();
    ShowVelocity();
    ComputeThickness();
    ShowThickness();
}

// Lists the layers that occur on boundaries, in order of first appearance, and selects m_nLayerId.
// Callers must therefore set that id first. The list is left as it is when there is no layer set
// or no named layer.
void CLayerProp::FillLayerList() {
    if (!m_pLayers || m_pLayers->m_nLastNameId <= 0)
        return;
    const CLayersProf& L = *m_pLayers;
    m_pList->clear();
    for (const LayerRow& r : L.m_pRows)
        for (int k = 0; k + 1 < r.nCount; ++k) {
            // Ids above the last named one are folded onto it, which keeps the index into m_pNames
            // within the named ids. Negative ids and those already listed are skipped.
            const int id = std::min(r.b[k].nId, L.m_nLastNameId);
            if (id < 0 || m_pList->findData(id) >= 0)
                continue;
            const QString name = QString::fromStdString(L.m_pNames[size_t(id)].name);
            // The label shows at least 01, so id 0 also reads as 01, while the item data keeps the
            // real id for OnLayerChosen().
            m_pList->addItem(QString::asprintf("%2.2d ", std::max(id, 1)) + name, id);
        }
    // An id that is not listed gives index -1, which clears the selection. Setting the index in
    // code does not emit activated, so OnLayerChosen() is not run.
    m_pList->setCurrentIndex(m_pList->findData(m_nLayerId));
    m_pNumber->setValue(std::max(m_nLayerId, 1));
}

// Loads the chosen layer from the first boundary that carries its id, replacing values edited for
// the layer shown before. The name comes from the name table instead, so it is found even when no
// boundary matches.
void CLayerProp::OnLayerChosen() {
    m_nLayerId = m_pList->currentData().toInt();
    bool found = false;
    if (m_pLayers) {
        const CLayersProf& L = *m_pLayers;
        for (const LayerRow& r : L.m_pRows) {
            for (int k = 0; k + 1 < r.nCount && !found; ++k)
                if (r.b[k].nId == m_nLayerId) {
                    m_crColor = r.b[k].crColor & 0xFFFFFF;
                    // The top byte is the pattern and the rest the colour: 0x050000FF means
                    // pattern 5 in pure red.
                    m_nPattern = int(r.b[k].crColor >> 24);
                    m_dEpsilon = r.b[k].dEpsilon;
                    m_dVelocity = r.b[k].dVelocity;
                    found = true;
                }
            if (found)
                break;
        }
        if (m_nLayerId >= 0 && m_nLayerId <= L.m_nLastNameId)
            m_strNote = QString::fromStdString(L.m_pNames[size_t(m_nLayerId)].name);
    }
    // An entry folded onto the last named id may match no boundary; the permittivity, colour and
    // pattern then stay as they were.
    if (found) {
        m_pEpsilon->setText(QString::asprintf("%4.2f", m_dEpsilon));
        m_pEpsSpin->setValue(int(m_dEpsilon * 10));
        m_pNumber->setValue(std::max(m_nLayerId, 1));
        ShowChosenLayer();
    }
    m_pRenumber->setEnabled(m_nLayerId > 1);
    m_pNote->setText(m_strNote);
    ShowLayer();
}

void CLayerProp::OnRenumber() {
    const int n = m_pNumber->value();
    // Ids below 2 keep their numbers, the same rule that disables the button.
    if (m_nLayerId < 2 || !m_pLayers)
        return;
    // A result equal to the old id counts as no change. Otherwise the new id is stored before the
    // list is rebuilt, because FillLayerList() selects by it.
    if (m_pLayers->RelabelBoundary(m_nLayerId, n) != m_nLayerId) {
        m_nLayerId = n;
        FillLayerList();
    }
}

void CLayerProp::OnColour() {
    QColorDialog dlg(QColor(int(m_crColor & 0xFF), int((m_crColor >> 8) & 0xFF), int((m_crColor >> 16) & 0xFF)),
                     this);
    dlg.setOption(QColorDialog::DontUseNativeDialog);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QColor c = dlg.selectedColor();
    // Red goes in the lowest byte: red 255, green 128, blue 0 becomes 0x000080FF. The top byte
    // stays clear, since the pattern is held separately.
    m_crColor = uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    ShowLayer();
}

void CLayerProp::ShowChosenLayer() {
    // Id 0 is captioned as 1, matching the list. A negative id keeps the general caption from the
    // constructor.
    if (m_nLayerId >= 0)
        setWindowTitle(LoadQString(66917).replace("%d", QString::number(std::max(m_nLayerId, 1))));
    ShowVelocity();
    ComputeThickness();
    ShowThickness();
    // The clamp matches the button ids 0 to 23, so a pattern outside them checks the nearest
    // button, and accept() then returns that one.
    if (QAbstractButton* b = m_pPatterns->button(std::clamp(m_nPattern, 0, 23)))
        b->setChecked(true);
}

void CLayerProp::ShowLayer() {
    // The colour button shows the boundary colour.
    const QColor c(int(m_crColor & 0xFF), int((m_crColor >> 8) & 0xFF), int((m_crColor >> 16) & 0xFF));
    m_pColour->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name()));
}

// Reads the permittivity once more and recalculates, so that speed and thickness agree with it
// when the caller copies them. If the text is no number, the last valid permittivity is used.
void CLayerProp::accept() {
    // checkedId() is -1 when nothing is checked, which becomes pattern 0.
    m_nPattern = std::max(m_pPatterns->checkedId(), 0);
    bool ok = false;
    const double v = m_pEpsilon->text().trimmed().replace(',', '.').toDouble(&ok);
    if (ok)
        m_dEpsilon = std::clamp(v, 1.0, 1000.0);
    ComputeVelocity();
    ShowVelocity();
    ComputeThickness();
    ShowThickness();
    m_strNote = m_pNote->text();
    QDialog::accept();
}

bool EditLayerProps(QWidget* parent, LayerProps& props) {
    CLayerProp d(parent, props);
    if (d.exec() != QDialog::Accepted)
        return false;
    // The id may differ from the one passed in, because the user can pick another layer or
    // renumber this one; the other values belong to this id.
    props.id = d.m_nLayerId;
    props.name = d.m_strNote.toStdString();
    props.epsilon = d.m_dEpsilon;
    props.velocity = d.m_dVelocity;
    props.colour = d.m_crColor;
    props.fill = d.m_nPattern;
    return true;
}

QDialog* ShowAutoPickOptions(QWidget* view, AutoPickOptions& opts) {
    auto* d = new QDialog(view);
    d->setObjectName("CAutoPikOpt");
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(LoadQString(lcmd::kAutoPick));
    auto* form = new QFormLayout(d);
    auto* crit = new QComboBox(d);
    crit->setObjectName("criterion");
    const std::pair<unsigned, int> kCriteria[] = {{71400, 1}, {71401, 0}, {71402, -1}, {71403, 2}, {71404, 3}};
    for (const auto& [text, value] : kCriteria) {
        crit->addItem(LoadQString(text), value);
        if (value == opts.criterion)
            crit->setCurrentIndex(crit->count() - 1);
    }
    // Connected after the list is filled: the first addItem() on an empty combo box already
    // changes the current index and would overwrite opts.criterion before it is matched.
    QObject::connect(crit, &QComboBox::currentIndexChanged, d, [&opts, crit] { opts.criterion = crit->currentData().toInt(); });
    auto* right = new QCheckBox(LoadQString(32831), d);
    auto* left = new QCheckBox(LoadQString(32830), d);
    right->setChecked(opts.right);
    left->setChecked(opts.left);
    // At least one direction stays ticked.
    QObject::connect(right, &QCheckBox::toggled, d, [&opts, left, right](bool on) {
        opts.right = on;
        // Ticking the other box emits its own toggled signal, which stores its direction in opts.
        // That handler runs with on true, so the two do not call each other endlessly.
        if (!on && !left->isChecked())
            left->setChecked(true);
    });
    QObject::connect(left, &QCheckBox::toggled, d, [&opts, left, right](bool on) {
        opts.left = on;
        if (!on && !right->isChecked())
            right->setChecked(true);
    });
    auto* length = new QSpinBox(d);
    length->setRange(1, 250000);
    length->setValue(opts.length);
    QObject::connect(length, &QSpinBox::valueChanged, d, [&opts](int v) { opts.length = v; });
    auto* shift = new QSpinBox(d);
    shift->setRange(1, 500);
    shift->setValue(opts.shift);
    QObject::connect(shift, &QSpinBox::valueChanged, d, [&opts](int v) { opts.shift = v; });
    form->addRow(LoadQString(71405), crit);
    form->addRow(right);
    form->addRow(left);
    form->addRow(LoadQString(71406), length);
    form->addRow(LoadQString(71407), shift);
    d->show();
    return d;
}

// The pointers supply the starting values and must not be null; cr holds columns, then rows.
// Starting values outside a spin's range appear clamped, and on cancel nothing is written back.
bool AskImageSize(QWidget* parent, int* cr, bool* trueScale, int* vs, int* hs) {
    QDialog d(parent);
    d.setWindowTitle(LoadQString(lcmd::kImageSize));
    auto* form = new QFormLayout(&d);
    auto* cols = new QSpinBox(&d);
    cols->setRange(1, 50000);
    cols->setValue(cr[0]);
    auto* rows = new QSpinBox(&d);
    rows->setRange(1, 32000);
    rows->setValue(cr[1]);
    auto* scale = new QCheckBox(&d);
    scale->setChecked(*trueScale);
    auto* v = new QSpinBox(&d);
    v->setRange(1, 1000000);
    v->setValue(*vs);
    auto* h = new QSpinBox(&d);
    h->setRange(1, 1000000);
    h->setValue(*hs);
    form->addRow(LoadQString(71408), cols);
    form->addRow(LoadQString(71409), rows);
    form->addRow(LoadQString(71410), scale);
    form->addRow(LoadQString(71411), v);
    form->addRow(LoadQString(71412), h);
    form->addRow(OkCancel(&d));
    if (d.exec() != QDialog::Accepted)
        return false;
    cr[0] = cols->value();
    cr[1] = rows->value();
    *trueScale = scale->isChecked();
    *vs = v->value();
    *hs = h->value();
    return true;
}

std::string AskTroughFile(QWidget* parent, int i, const std::string& docPath) {
    // The index i is not checked, so it must be 0, 1 or 2.
    static const unsigned kTitles[] = {71413, 71414, 71415};
    const QFileInfo doc(QString::fromStdString(docPath));
    QString path = QFileDialog::getOpenFileName(parent, LoadQString(kTitles[i]), doc.absolutePath(),
                                                "Delvora32 layer Files (*.ldt);;All Files (*)");
    // A name without an extension gets the default one: "left" becomes "left.ldt", while
    // "left.dat" stays. The empty path of a cancelled dialog is left empty so callers can
    // recognise it.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += ".ldt";
    return path.toStdString();
}

} // namespace dlv
