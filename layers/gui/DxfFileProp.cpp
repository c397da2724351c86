/*
 * Runs the dialog that exports a layer profile to a DXF file. exec() first calls OnInit(), which
 * takes length and depth in millimetres from the document through ReadLayerModel(), restores saved
 * choices and fills the fields. While the dialog is open, signal handlers keep scale and drawing
 * size in step, and Refresh() asks the preview to repaint from the current controls. OnExport()
 * gathers the controls into a DxfOptions, saves the choices, asks before overwriting and hands the
 * layer data to WriteDxf(). Controls are looked up by number as object name, so constructor,
 * lookups and preview must agree on the numbers.
 */
#include "DxfFileProp.h"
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
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <cerrno>
#include <cmath>
#include <fstream>

namespace dlv {

namespace {

// Settings section shared by the reads in OnInit() and the writes in OnExport(); both must use the
// same key names or a choice is not restored.
const char *const kDxf = "DxfExportPrpt";

} // namespace

// The sketch of the drawing's layout.
class DxfPreview : public QWidget {
public:
    explicit DxfPreview(CDxfFileProp *d) : QWidget(d), m_d(d) {
        setObjectName("1412");
        setMinimumSize(420, 260);
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // Not owned: the dialog is this widget's parent and so outlives it.
    CDxfFileProp *m_d;
};

// Reads the dialog's fields and controls afresh on each paint and keeps no copy, so a change only
// needs Refresh() to show up.
void DxfPreview::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int a = m_d->UnitFactor();
    // At least 1, since the scale below divides by it and a profile may have no depth.
    const double D = double(std::max<int64_t>(m_d->m_nDepth, 1));
    // 45 pixels of height are kept for titles and labels. At a height of 260 and a depth of 4300
    // mm this gives 215 / 4300 = 0.05 pixels per mm.
    const double scale = std::max(height() - 45, 10) / D; // pixels per mm of depth
    // Title lines in fonts of D/20 mm.
    QFont f = font();
    // The depth cancels out here, so the title size follows the widget's height alone: 215 / 20
    // gives 10 pixels at a height of 260. Font sizes must be above zero, hence the lower bound.
    f.setPixelSize(std::max(1, int(D / 20 * scale)));
    p.setFont(f);
    const QFontMetrics fm(f);
    const QString title = QString::fromStdString(m_d->m_strTitle);
    // The first layer name is read only when the last name id shows that there is one; otherwise
    // the second line stays empty.
    const QString top = QString::fromStdString(m_d->m_pView->Doc()->m_layers.m_nLastNameId >= 0
                                                   ? m_d->m_pView->Doc()->m_layers.m_pNames[0].name
                                                   : std::string());
    p.drawText(4, 2 + fm.ascent(), title);
    p.drawText(4, 2 + int(1.5 * fm.height()) + fm.ascent(), top);
    const QString depthLabel = QString::asprintf("%.1f", D / a);
    // The left margin is as wide as the label for the full depth, so that depth labels fit beside
    // the section.
    const int left = fm.horizontalAdvance(depthLabel) + 5;
    const int y0 = int(2.5 * fm.height()) + 30;
    const int right = width() - 15;
    const int bottom = height() - 5;
    // With no room left for the section, only the frame and the two title lines are drawn; the
    // divisions and loops below need a positive width and height.
    if (right <= left || bottom <= y0)
        return;
    const int h = bottom - y0, w = right - left;
    // The section with a zigzag right edge, cross hatched.
    QPainterPath path;
    path.moveTo(left, y0);
    path.lineTo(right, y0);
    // Six strokes lead down the right side, odd ones ending w/60 outside the edge and even ones
    // w/60 inside. The sixth ends at the bottom, from where the outline runs back to the left
    // corner.
    for (int i = 1; i <= 6; ++i)
        path.lineTo(right + (i % 2 ? w / 60.0 : -w / 60.0), y0 + h * i / 6.0);
    path.lineTo(left, bottom);
    path.closeSubpath();
    p.fillPath(path, QBrush(Qt::black, Qt::DiagCrossPattern));
    p.drawPath(path);
    // Axes with the labelling rule of the drawing, in real text extents.
    const int64_t L = std::max<int64_t>(m_d->m_nLength, 1);
    if (m_d->Check(1399)->isChecked()) {
        const int step = m_d->Edit(1401)->value();
        // Pixels between two distance ticks: a step of 1000 mm on a 10000 mm profile drawn 400
        // pixels wide gives 40.
        const double px = double(step) * w / double(L);
        QFont lf = font();
        const int size = m_d->Edit(1413)->value();
        lf.setPixelSize(std::max(1, int(size * scale)));
        p.setFont(lf);
        const QFontMetrics lm(lf);
        double last = -1e9;
        int lastW = 0;
        // Steps of half a pixel or less draw no ticks at all, which also bounds the number of
        // rounds.
        for (int k = 0; px > 0.5 && k * px < w; ++k) {
            const double x = left + k * px;
            // Labels start at the profile's start coordinate and are shown in the chosen unit:
            // step 1000, start 500 and factor 1000 give 2.5 for k = 2. The product is taken in 64
            // bits, as k times step could exceed an int.
            const QString t = QString::asprintf("%.1f", double(int64_t(k) * step + m_d->m_llStart) / a);
            // A long tick with a label is drawn only where the previous label has ended plus half
            // a text size; the others get a short tick. With the last label at 60, 25 pixels wide,
            // and a text size of 10 pixels, the next one may start at 90.
            if (k == 0 || last + size * scale / 2 + lastW <= x) {
                p.drawLine(QPointF(x, y0), QPointF(x, y0 - size * scale * 2 / 3));
                p.drawText(QPointF(x + 2, y0 - size * scale * 2 / 3 - 1), t);
                last = x;
                lastW = lm.horizontalAdvance(t);
            } else
                p.drawLine(QPointF(x, y0), QPointF(x, y0 - size * scale * 0.2));
        }
    }
    if (m_d->Check(1400)->isChecked()) {
        const int step = m_d->Edit(1403)->value();
        const double py = double(step) * h / D;
        QFont lf = font();
        const int size = m_d->Edit(1416)->value();
        lf.setPixelSize(std::max(1, int(size * scale)));
        p.setFont(lf);
        const QFontMetrics lm(lf);
        double last = -1e9;
        // A tick may fall exactly on the bottom edge, unlike on the distance axis, which stops
        // short of the right edge.
        for (int k = 0; py > 0.5 && k * py <= h; ++k) {
            const double y = y0 + k * py;
            // Depth labels are stacked, so the spacing test uses the font's height where the
            // distance axis uses the label's width. Labels count from zero at the top of the
            // section.
            if (k == 0 || y > last + lm.height() + size * scale / 2) {
                p.drawLine(QPointF(left, y), QPointF(left - size * scale * 2 / 3, y));
                const QString t = QString::asprintf("%.1f", double(int64_t(k) * step) / a);
                p.drawText(QPointF(left - lm.horizontalAdvance(t) - 2, y + lm.ascent() / 2.0), t);
                last = y;
            } else
                p.drawLine(QPointF(left, y), QPointF(left - size * scale * 0.2, y));
        }
    }
}

CDxfFileProp::CDxfFileProp(CDelvora32ViewL *view) : QDialog(view), m_pView(view) {
    setObjectName("CDxfFileProp");
    setWindowTitle(LoadQString(xids::kDxfTitle));
    const std::string &doc = view->Doc()->GetPathName();
    // The proposed file sits beside the document with its extension replaced, so "line7.dat"
    // becomes "line7.dxf"; a path without a dot just gets ".dxf" added.
    const size_t dot = doc.find_last_of('.');
    m_strPath = (dot == std::string::npos ? doc : doc.substr(0, dot)) + ".dxf";

    auto *grid = new QGridLayout(this);
    // Counts grid rows: the last control of a row carries the increment, so a control added to a
    // row must go before that one.
    int row = 0;
    m_path = layexpdlg::Named(this, 1389, new QLineEdit(this));
    auto *browse = layexpdlg::Named(this, 1388, new QPushButton("...", this));
    grid->addWidget(new QLabel(LoadQString(xids::kDxfFile), this), row, 0);
    grid->addWidget(m_path, row, 1, 1, 4);
    grid->addWidget(browse, row++, 5);
    const auto check = [&](int id, unsigned text, int r, int c, int span = 1) {
        auto *b = layexpdlg::Named(this, id, new QCheckBox(LoadQString(text), this));
        grid->addWidget(b, r, c, 1, span);
        return b;
    };
    const auto edit = [&](int id) { return layexpdlg::Named(this, id, new CDxfFileEditEx(this)); };
    const auto label = [&](int id, const QString &text) { return layexpdlg::Named(this, id, new QLabel(text, this)); };

    auto *scaleMode = layexpdlg::Named(this, 1615, new QRadioButton(LoadQString(xids::kScaleMode), this));
    auto *sizeMode = layexpdlg::Named(this, 1616, new QRadioButton(LoadQString(xids::kSizeMode), this));
    // Qt makes radio buttons of one parent exclusive as a single group by default. Scale or size
    // and pattern or solid are separate choices, so each pair needs its own grouping; OnInit()
    // checks one button in each.
    layexpdlg::Pair(this, scaleMode, sizeMode);
    grid->addWidget(scaleMode, row, 0);
    grid->addWidget(new QLabel(LoadQString(xids::kScaleX), this), row, 1);
    grid->addWidget(edit(1395), row, 2);
    grid->addWidget(new QLabel(LoadQString(xids::kScaleY), this), row, 3);
    grid->addWidget(edit(1396), row++, 4);
    grid->addWidget(sizeMode, row, 0);
    grid->addWidget(new QLabel(LoadQString(xids::kLength), this), row, 1);
    auto *len = new QHBoxLayout;
    len->addWidget(edit(1613));
    len->addWidget(label(1617, {}));
    grid->addLayout(len, row, 2);
    grid->addWidget(new QLabel(LoadQString(xids::kHeightColon), this), row, 3);
    auto *hei = new QHBoxLayout;
    hei->addWidget(edit(1614));
    hei->addWidget(label(1618, {}));
    grid->addLayout(hei, row++, 4);
    m_units = layexpdlg::Named(this, 1612, new QComboBox(this));
    grid->addWidget(new QLabel(LoadQString(xids::kUnits), this), row, 0);
    grid->addWidget(m_units, row++, 1);
    grid->addWidget(label(1407, {}), row++, 0, 1, 6);
    grid->addWidget(label(1406, {}), row++, 0, 1, 6);

    check(1399, xids::kVerticals, row, 0);
    grid->addWidget(new QLabel(LoadQString(xids::kLabels), this), row, 1);
    grid->addWidget(edit(1413), row, 2);
    grid->addWidget(label(1607, {}), row, 3);
    grid->addWidget(layexpdlg::Named(this, 1414, new QPushButton(LoadQString(xids::kAutoLabel), this)), row++, 4);
    grid->addWidget(new QLabel(LoadQString(xids::kAxisEvery), this), row, 1);
    grid->addWidget(edit(1401), row, 2);
    grid->addWidget(label(1608, {}), row++, 3);
    check(1400, xids::kHorizontals, row, 0);
    grid->addWidget(new QLabel(LoadQString(xids::kLabels), this), row, 1);
    grid->addWidget(edit(1416), row, 2);
    grid->addWidget(label(1609, {}), row, 3);
    grid->addWidget(layexpdlg::Named(this, 1415, new QPushButton(LoadQString(xids::kAutoLabel), this)), row++, 4);
    grid->addWidget(new QLabel(LoadQString(xids::kAxisEvery), this), row, 1);
    grid->addWidget(edit(1403), row, 2);
    grid->addWidget(label(1610, {}), row++, 3);
    check(1410, xids::kGridThrough, row++, 0, 3);
    check(1405, xids::kByPosition, row++, 0, 6);
    check(1409, xids::kMarksOn, row, 0, 2);
    check(1411, xids::kNumbers, row++, 2, 3);
    check(1390, xids::kLegend, row, 0, 2);
    check(1392, xids::kLegendRight, row++, 2, 3);
    check(1391, xids::kUcs, row++, 0, 2);
    check(1602, xids::kFill, row, 0);
    auto *pattern = layexpdlg::Named(this, 1603, new QRadioButton(LoadQString(xids::kByPattern), this));
    auto *solid = layexpdlg::Named(this, 1604, new QRadioButton(LoadQString(xids::kSolid), this));
    layexpdlg::Pair(this, pattern, solid);
    grid->addWidget(pattern, row, 1);
    grid->addWidget(solid, row++, 2);
    m_preview = new DxfPreview(this);
    // Added after the other option rows because its row span is taken from the count reached so
    // far.
    grid->addWidget(m_preview, 1, 6, row, 1);
    m_export = layexpdlg::Named(this, 1, new QPushButton(LoadQString(xids::kExport), this));
    auto *close = layexpdlg::Named(this, 2, new QPushButton(LoadQString(xids::kClose), this));
    grid->addWidget(m_export, row, 4);
    grid->addWidget(close, row, 5);
    m_export->setDefault(true);

    connect(m_export, &QPushButton::clicked, this, &CDxfFileProp::OnExport);
    connect(close, &QPushButton::clicked, this, &CDxfFileProp::reject);
    connect(browse, &QPushButton::clicked, this, &CDxfFileProp::OnBrowse);
    // textEdited fires for typing only, not for setText(), so OnInit() and OnBrowse() can fill the
    // field without coming back here.
    connect(m_path, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_strPath = t.toStdString();
        Refresh();
    });
    // In scale mode the size follows the scale, cut to whole units: 50000 mm at 1:20 in metres
    // gives 50000 / (1000 * 20) = 2. The size field's own handler then runs too, but its radio
    // test fails, so the two do not drive each other.
    connect(Edit(1395), &QSpinBox::valueChanged, this, [this] {
        if (Radio(1615)->isChecked())
            Edit(1613)->setValue(int(m_nLength / (UnitFactor() * std::max(Edit(1395)->value(), 1))));
        Refresh();
    });
    connect(Edit(1396), &QSpinBox::valueChanged, this, [this] {
        if (Radio(1615)->isChecked())
            Edit(1614)->setValue(int(m_nDepth / (UnitFactor() * std::max(Edit(1396)->value(), 1))));
        Refresh();
    });
    // The reverse direction, for size mode: 50000 mm drawn 5 m long gives 50000 / (1000 * 5) = 10,
    // a scale of 1:10. The scale field keeps the result within its own range, and the blocker
    // saves a second refresh.
    connect(Edit(1613), &QSpinBox::valueChanged, this, [this] {
        if (Radio(1616)->isChecked()) {
            const QSignalBlocker b(Edit(1395));
            Edit(1395)->setValue(int(m_nLength / (UnitFactor() * std::max(Edit(1613)->value(), 1))));
        }
        Refresh();
    });
    connect(Edit(1614), &QSpinBox::valueChanged, this, [this] {
        if (Radio(1616)->isChecked()) {
            const QSignalBlocker b(Edit(1396));
            Edit(1396)->setValue(int(m_nDepth / (UnitFactor() * std::max(Edit(1614)->value(), 1))));
        }
        Refresh();
    });
    for (int id : {1401, 1403, 1413, 1416})
        connect(Edit(id), &QSpinBox::valueChanged, this, &CDxfFileProp::Refresh);
    for (int id : {1390, 1392})
        connect(Check(id), &QCheckBox::clicked, this, &CDxfFileProp::Refresh);
    for (int id : {1399, 1400})
        connect(Check(id), &QCheckBox::clicked, this, [this] {
            EnableAxisControls();
            Refresh();
        });
    // The length depends on this choice, so it is read again before the texts and the preview that
    // show it are updated.
    connect(Check(1405), &QCheckBox::clicked, this, [this] {
        ReadLayerModel();
        UpdateRealSize();
        Refresh();
    });
    connect(Check(1602), &QCheckBox::clicked, this, [this](bool on) {
        Radio(1603)->setEnabled(on);
        Radio(1604)->setEnabled(on);
    });
    connect(findChild<QPushButton *>("1414"), &QPushButton::clicked, this,
            [this] { Edit(1413)->setValue(int(m_nDepth / 20)); });
    connect(findChild<QPushButton *>("1415"), &QPushButton::clicked, this,
            [this] { Edit(1416)->setValue(int(m_nDepth / 20)); });
    // A new unit keeps the scale and recomputes the size fields from it, in either mode. It also
    // puts both label sizes back to their default.
    connect(m_units, &QComboBox::currentIndexChanged, this, [this] {
        SizeFromScale();
        SetLabelSizeRanges();
        UpdateRealSize();
        Refresh();
    });
    // Switches only which pair of fields can be edited; the numbers in both pairs stay as they
    // are.
    const auto mode = [this](bool scale) {
        for (int id : {1395, 1396})
            Edit(id)->setEnabled(scale);
        for (int id : {1613, 1614})
            Edit(id)->setEnabled(!scale);
    };
    connect(scaleMode, &QRadioButton::clicked, this, [mode] { mode(true); });
    connect(sizeMode, &QRadioButton::clicked, this, [mode] { mode(false); });
}

QString CDxfFileProp::Path() const {
    return m_path->text();
}
// Gives null when no child has this name and type, and callers use the result directly, so an id
// must have been created in the constructor as this kind of control. The same holds for the three
// lookups below.
CDxfFileEditEx *CDxfFileProp::Edit(int id) const {
    return findChild<CDxfFileEditEx *>(QString::number(id));
}
QCheckBox *CDxfFileProp::Check(int id) const {
    return findChild<QCheckBox *>(QString::number(id));
}
QRadioButton *CDxfFileProp::Radio(int id) const {
    return findChild<QRadioButton *>(QString::number(id));
}
QLabel *CDxfFileProp::Label(int id) const {
    return findChild<QLabel *>(QString::number(id));
}

// The unit is named by its factor, the number of millimetres in it; a factor not listed gives an
// empty name.
QString CDxfFileProp::UnitName(int unit) {
    switch (unit) {
    case 1:
        return LoadQString(xids::kMm);
    case 10:
        return LoadQString(xids::kCm);
    case 100:
        return LoadQString(xids::kDm);
    case 1000:
        return LoadQString(xids::kM);
    case 1000000:
        return LoadQString(xids::kKm);
    default:
        return {};
    }
}

// Millimetres per chosen unit. Without a selection the item data converts to 0, which is raised to
// 1 so that callers can divide by it.
int CDxfFileProp::UnitFactor() const {
    return std::max(m_units->currentData().toInt(), 1);
}

// The controls must be filled before the dialog shows, because painting the preview reads the
// depth, length and title set there.
int CDxfFileProp::exec() {
    OnInit();
    return QDialog::exec();
}

// Sets the profile's length and depth from the document without changing it. Call it again when
// the by-position choice changes, and only once that check box has its state, as it decides which
// length is used.
void CDxfFileProp::ReadLayerModel() {
    CLayersProf &L = m_pView->Doc()->m_layers;
    const int n = L.m_nRows;
    if (Check(1405)->isChecked() && L.m_nKind == 1 && !L.m_profile.m_pTraceHeaders.empty()) {
        // The span of the positions; the document's own positions stay.
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        // Takes the smallest and largest position rather than the first and last, so the headers
        // need not be in order.
        for (const F4TraceHeader &h : L.m_profile.m_pTraceHeaders) {
            lo = std::min<int64_t>(lo, h.nPosition);
            hi = std::max<int64_t>(hi, h.nPosition);
        }
        m_nLength = hi - lo;
    } else {
        const int step = L.m_nKind == 1 ? L.m_profile.m_header.nStepX : L.m_gprProf.m_header.Ddx;
        // Rows are points, so the length counts the gaps between them: 101 rows at a step of 50
        // give 5000. No rows or a single one give 0.
        m_nLength = int64_t(std::max(n - 1, 0)) * step;
    }
    // Widened before subtracting, so that the difference cannot overflow an int.
    m_nDepth = int64_t(L.m_nMaxDepth) - L.m_nMinDepth;
    m_nTopDepth = L.m_nMinDepth;
}

// The order matters: the by-position box is set before ReadLayerModel(), lengths are known before
// the ranges, and label sizes are set before the axis steps that are suggested from them.
void CDxfFileProp::OnInit() {
    m_path->setText(QString::fromStdString(m_strPath));
    m_strTitle = m_pView->Doc()->GetTitle().substr(0, 255);
    // Units.
    const int units = GetProfileInt(kDxf, "Units", 1000);
    const std::pair<unsigned, int> list[] = {
        {xids::kMillimetres, 1}, {xids::kCentimetres, 10}, {xids::kDecimetres, 100}, {xids::kMetres, 1000}};
    {
        // Adding the first item selects it and would fire the unit handler, which works with
        // lengths and ranges not set up yet.
        const QSignalBlocker b(m_units);
        for (auto [text, factor] : list)
            m_units->addItem(LoadQString(text), factor);
        const int i = m_units->findData(units);
        // A stored factor that is not in the list falls back to the first entry, millimetres.
        m_units->setCurrentIndex(i < 0 ? 0 : i);
    }
    Check(1399)->setChecked(GetProfileInt(kDxf, "bXMarks", 1) != 0);
    Check(1400)->setChecked(GetProfileInt(kDxf, "bYMarks", 1) != 0);
    Check(1390)->setChecked(GetProfileInt(kDxf, "bAddLayerInfo", 0) != 0);
    // For this and the next three choices, the view's current display settings serve as defaults
    // until a value has been stored.
    Check(1410)->setChecked(GetProfileInt(kDxf, "bHorGridthrough", m_pView->m_bGridLines) != 0);
    Check(1409)->setChecked(GetProfileInt(kDxf, "bDrawLabels", m_pView->m_bShowMarks) != 0);
    Check(1411)->setChecked(GetProfileInt(kDxf, "fLayMarkers", m_pView->m_bLayerNumbers) != 0);
    Check(1602)->setChecked(GetProfileInt(kDxf, "bFillLayer", m_pView->m_bFillLayers) != 0);
    // Solid fill is preselected each time the dialog opens; OnExport() does not store this choice,
    // nor the one for box 1391.
    Radio(1604)->setChecked(true);
    // setChecked() does not emit clicked, so the handlers that enable dependent controls do not
    // run here. The states are set by hand, for these buttons and for the scale and size fields
    // below.
    Radio(1603)->setEnabled(Check(1602)->isChecked());
    Radio(1604)->setEnabled(Check(1602)->isChecked());
    Check(1391)->setChecked(false);
    const bool scale = GetProfileInt(kDxf, "ScaleMode", 1) == 1;
    Radio(scale ? 1615 : 1616)->setChecked(true);
    for (int id : {1395, 1396})
        Edit(id)->setEnabled(scale);
    for (int id : {1613, 1614})
        Edit(id)->setEnabled(!scale);
    Check(1405)->setChecked(m_pView->m_bTruePosition);
    ReadLayerModel();
    CLayersProf &L = m_pView->Doc()->m_layers;
    m_llStart = L.m_nKind == 1 ? L.m_profile.m_header.llStartCoordinate : 0;
    m_llLastPos = L.m_nKind == 1 && !L.m_profile.m_pTraceHeaders.empty()
                      ? L.m_profile.m_pTraceHeaders.back().nPosition
                      : m_nLength;
    // Keeps a limit valid for a spin box: a length of 0 becomes 1, and ten times 300000000 is cut
    // to the largest 32-bit int.
    const auto clampInt = [](int64_t v) { return int(std::clamp<int64_t>(v, 1, INT32_MAX)); };
    Edit(1613)->SetRange(1, clampInt(10 * m_nLength));
    Edit(1613)->setValue(clampInt(m_nLength));
    Edit(1614)->SetRange(1, clampInt(10 * m_nDepth));
    Edit(1614)->setValue(clampInt(m_nDepth));
    // SetRange() moves the value to its minimum, so both scales start at 1:1.
    Edit(1395)->SetRange(1, 2000);
    Edit(1396)->SetRange(1, 200);
    SetLabelSizeRanges();
    SuggestAxisSteps();
    SizeFromScale();
    SetLabelSizeRanges();
    UpdateRealSize();
    EnableAxisControls();
    Refresh();
}

// Signals are blocked because in size mode the size fields would work the scale back out of a
// truncated number: 50000 mm at 1:20 gives 2 m, and 2 m would turn the scale into 1:25.
void CDxfFileProp::SizeFromScale() {
    const int a = UnitFactor();
    const QSignalBlocker b1(Edit(1613)), b2(Edit(1614));
    Edit(1613)->setValue(int(m_nLength / (a * std::max(Edit(1395)->value(), 1))));
    Edit(1614)->setValue(int(m_nDepth / (a * std::max(Edit(1396)->value(), 1))));
}

// The default text size is a twentieth of the depth, 150 mm for 3000 mm. The field raises anything
// below 10, so a depth of 100 mm gives 10 and not 5. The blocker hides the passing value that
// SetRange() sets.
void CDxfFileProp::SetLabelSizeRanges() {
    const int D = int(std::clamp<int64_t>(m_nDepth, 10, INT32_MAX));
    for (int id : {1413, 1416}) {
        const QSignalBlocker b(Edit(id));
        Edit(id)->SetRange(10, D);
        Edit(id)->setValue(int(m_nDepth / 20));
    }
}

// Needs the label sizes in place, as both suggestions are computed from them. A suggestion outside
// 100 to 100000 is pulled to the nearer limit by the field.
void CDxfFileProp::SuggestAxisSteps() {
    for (int id : {1401, 1403})
        Edit(id)->SetRange(100, 100000);
    Edit(1401)->setValue(SuggestDistanceStep(m_llStart, m_llLastPos, UnitFactor(), Edit(1413)->value()));
    Edit(1403)->setValue(SuggestDepthStep(Edit(1416)->value()));
}

void CDxfFileProp::UpdateRealSize() {
    const int a = UnitFactor();
    const QString unit = UnitName(a);
    const std::string u = unit.toStdString();
    Label(1407)->setText(
        QString::fromStdString(StrFormat(LoadString(xids::kRealLength).c_str(),
                                         a == 1 ? double(m_nLength) : double(m_nLength / a), u.c_str())));
    // Divided as integers before the conversion, so the text shows whole units: 5980 mm reads as 5
    // in metres.
    Label(1406)->setText(QString::fromStdString(
        StrFormat(LoadString(xids::kRealDepth).c_str(), double(m_nDepth / a), u.c_str())));
    Label(1617)->setText(unit);
    Label(1618)->setText(unit);
    // Label sizes and axis steps are entered in millimetres whatever unit is chosen.
    for (int id : {1607, 1608, 1609, 1610})
        Label(id)->setText(LoadQString(xids::kMm));
}

// Disabled fields keep their numbers, so switching an axis back on restores its label size and
// step.
void CDxfFileProp::EnableAxisControls() {
    const bool v = Check(1399)->isChecked(), h = Check(1400)->isChecked();
    findChild<QPushButton *>("1414")->setEnabled(v);
    Edit(1413)->setEnabled(v);
    Edit(1401)->setEnabled(v);
    findChild<QPushButton *>("1415")->setEnabled(h);
    Edit(1416)->setEnabled(h);
    Edit(1403)->setEnabled(h);
}

void CDxfFileProp::Refresh() {
    m_preview->update();
}

void CDxfFileProp::OnBrowse() {
    FileAsk ask;
    ask.save = true;
    ask.defExt = "dxf";
    std::string title = m_pView->Doc()->GetTitle();
    const size_t dot = title.find_last_of('.');
    ask.proposal = dot == std::string::npos ? title : title.substr(0, dot);
    ask.filter = LoadString(xids::kDxfFilter);
    const std::string path = AskFilePath(ask);
    // An empty path means that no file was chosen; the earlier path stays.
    if (path.empty())
        return;
    m_strPath = path;
    m_path->setText(QString::fromStdString(path));
    Refresh();
}

bool CDxfFileProp::ConfirmOverwrite(const std::string &path) {
    std::ifstream in(path);
    // A file that opens for reading already exists, and only a Yes lets the export replace it.
    if (in)
        return ShowMessage(LoadString(xids::kOverwrite), {}, MsgIcon::Question, MsgButtons::YesNo) ==
               MsgAnswer::Yes;
    if (errno == ENOENT || errno == 0)
        return true;
    ShowMessage(LoadString(xids::kFileBusy), {}, MsgIcon::Error);
    return false;
}

void CDxfFileProp::OnExport() {
    // The field's text decides, whichever way it was filled.
    m_strPath = m_path->text().toStdString();
    // Blocks a second click during the export; both the state and the caption are restored at the
    // end, also when the overwrite is declined or writing fails.
    m_export->setEnabled(false);
    m_export->setText(LoadQString(xids::kWait));
    const int u = UnitFactor();
    DxfOptions o;
    o.legend = Check(1390)->isChecked();
    o.ucs = Check(1391)->isChecked();
    o.distanceAxis = Check(1399)->isChecked();
    o.depthAxis = Check(1400)->isChecked();
    o.sV = Edit(1401)->value();
    o.sH = Edit(1403)->value();
    o.byPosition = Check(1405)->isChecked();
    o.through = Check(1410)->isChecked();
    o.marks = Check(1409)->isChecked();
    o.numbers = Check(1411)->isChecked();
    o.fill = Check(1602)->isChecked();
    o.solid = Radio(1604)->isChecked();
    // An axis that is switched off passes a label size of 0, while its step is still passed on.
    o.fV = o.distanceAxis ? Edit(1413)->value() : 0;
    o.fH = o.depthAxis ? Edit(1416)->value() : 0;
    o.u = u;
    // Stored before the overwrite question, so the choices are kept even if the user then
    // declines.
    WriteProfileInt(kDxf, "bHorGridthrough", o.through);
    WriteProfileInt(kDxf, "fLayMarkers", o.numbers);
    WriteProfileInt(kDxf, "bDrawLabels", o.marks);
    WriteProfileInt(kDxf, "bXMarks", o.distanceAxis);
    WriteProfileInt(kDxf, "bYMarks", o.depthAxis);
    WriteProfileInt(kDxf, "bFillLayer", o.fill);
    WriteProfileInt(kDxf, "bAddLayerInfo", o.legend);
    WriteProfileInt(kDxf, "ScaleMode", Radio(1615)->isChecked() ? 1 : 2);
    WriteProfileInt(kDxf, "Units", u);
    // By scale the drawing is the profile's true size over the scale, not the
    // whole units the size fields show (5.98 m is no 5 m at 1:1).
    if (Radio(1615)->isChecked()) {
        // 12500 mm at 1:100 gives 125 mm here, while the size field in metres can show no less
        // than 1. The lower bound keeps a drawing from having no extent.
        o.W = std::max<int64_t>(1, std::llround(double(m_nLength) / std::max(Edit(1395)->value(), 1)));
        o.H = std::max<int64_t>(1, std::llround(double(m_nDepth) / std::max(Edit(1396)->value(), 1)));
    } else {
        // Size mode takes the fields at their word: 3 in metres becomes 3000 mm.
        o.W = int64_t(Edit(1613)->value()) * u;
        o.H = int64_t(Edit(1614)->value()) * u;
    }
    o.L = m_nLength;
    o.D = m_nDepth;
    o.unitName = UnitName(u).toStdString();
    o.title = m_strTitle;
    if (ConfirmOverwrite(m_strPath)) {
        ProgressScope progress(LoadString(xids::kWait), 0, 774);
        int pos = 0;
        // One counter serves both reading the layers and writing the file, so progress runs on
        // between them. The function refers to locals of this block and must not be called after
        // it ends, although o lives longer.
        o.step = [&] { progress.Step(++pos); };
        const DxfExportData data = BuildDxfExportData(m_pView->Doc()->m_layers, o.step);
        std::string error;
        if (!WriteDxf(m_strPath, data, o, &error))
            ShowMessage(m_strPath + " " + error, LoadString(xids::kErrorCaption), MsgIcon::Error);
    }
    m_export->setText(LoadQString(xids::kExport));
    m_export->setEnabled(true);
}

} // namespace dlv
