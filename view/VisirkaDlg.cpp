/*
 * Runs a panel that puts a cross on one trace and one sample of a profile, shows the value there
 * and edits the profile from that spot. The position lives in m_nTrace and m_nSample. Sliders and
 * arrow keys write into the text fields, whose change handlers clamp the number; ShowTrace() and
 * ShowSample() then pass it to the sliders, the owner and the oscillogram. m_bUpdating stops the
 * sliders from echoing a change back. Edit commands need a document, save an undo step before they
 * touch the data, and afterwards refresh the panel and the views.
 */
#include "VisirkaDlg.h"

#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "SeException.h"
#include "Settings.h"
#include "StringTable.h"
#include "TraceHeaderEditDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace dlv {
namespace {

// The owner-drawn oscillogram frame.
class CSightFrame : public QWidget {
public:
    // The panel is both parent and drawing source, so m_dlg stays valid for as long as the frame
    // lives.
    explicit CSightFrame(CVisirkaDlg* dlg) : QWidget(dlg), m_dlg(dlg) {
        setObjectName(QStringLiteral("oscillogram"));
        setMinimumSize(120, 160);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    // Paints the white ground and the grey border first, since DrawOscillogram() puts its lines on
    // top of them and clears nothing itself.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(QPen(Qt::gray));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        m_dlg->DrawOscillogram(p, rect());
    }
    // A double click switches the time field between time and depth; the curve itself does not
    // depend on that mode.
    void mouseDoubleClickEvent(QMouseEvent*) override { m_dlg->ToggleDepthMode(); }
    // With Ctrl the wheel changes the amplitude zoom and the event ends here. Without Ctrl it goes
    // to the base class, which leaves it unaccepted, so a parent widget can still use it.
    void wheelEvent(QWheelEvent* e) override {
        if (e->modifiers() & Qt::ControlModifier) {
            m_dlg->OnCtrlWheel(e->angleDelta().y());
            e->accept();
        } else {
            QWidget::wheelEvent(e);
        }
    }

private:
    CVisirkaDlg* m_dlg;
};

struct MenuRow {
    unsigned id;
    const char* text;
};

} // namespace

// The start is added to the offset of a trace before DistanceText() scales the sum by 0.001, so it
// has to be in the same unit as the trace step.
double ISightOwner::SightStartMm(const CF4Profile& p) const { return double(p.m_header.llStartCoordinate); }

// Builds the controls and connects them but reads no profile: For() supplies the data afterwards,
// and Create() loads it through LoadData(). The owner is used from the first line on, for the
// parent widget, so it must not be null.
CVisirkaDlg::CVisirkaDlg(ISightOwner* owner) : QDialog(owner->SightParent()), m_pOwner(owner) {
    setWindowTitle(LoadQString(71100));
    setObjectName(QStringLiteral("sightPanel"));
    setWindowFlag(Qt::Tool);
    auto* top = new QVBoxLayout(this);
    m_pMenuBar = new QMenuBar(this);
    // Keeps the menu bar inside the panel on platforms that would otherwise move it to the top of
    // the screen.
    m_pMenuBar->setNativeMenuBar(false);
    top->setMenuBar(m_pMenuBar);
    m_pSightMenu = m_pMenuBar->addMenu(LoadQString(71101));
    m_pEditMenu = m_pMenuBar->addMenu(LoadQString(71102));
    // Makes a menu action out of a string "label, tab, key". The object name "cmd" plus the id is
    // what Command() later searches for, so the two must keep the same form.
    auto add = [this](QMenu* menu, unsigned id, unsigned textId, auto fn) {
        const QString text = LoadQString(textId);
        QAction* a = menu->addAction(text.section(QLatin1Char('\t'), 0, 0));
        a->setObjectName(QStringLiteral("cmd%1").arg(id));
        a->setData(id);
        const QString key = text.section(QLatin1Char('\t'), 1);
        // A Cyrillic С looks like the Latin letter but is another character, so it is replaced
        // before the key sequence is built.
        if (!key.isEmpty())
            a->setShortcut(QKeySequence(key == QStringLiteral("С") ? QStringLiteral("C") : key));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    // Pairs a command id with the style number handed to the owner; the id serves as the string id
    // as well. UpdateCommands() walks the same four ids in the same order to set the tick.
    for (auto [id, style] : {std::pair{32814u, 1}, std::pair{32815u, 16}, std::pair{32816u, 6}, std::pair{32976u, 100}}) {
        QAction* a = add(m_pSightMenu, id, id, [this, s = style] { GuardCommand([this, s] { OnCrossStyle(s); }); });
        a->setCheckable(true);
    }
    m_pSightMenu->addSeparator();
    add(m_pSightMenu, 32817, 32817, [this] { GuardCommand([this] { OnShiftZero(); }); });
    add(m_pSightMenu, 32818, 32818, [this] { accept(); });
    add(m_pEditMenu, 186, 71103, [this] { GuardCommand([this] { OnCropAbove(); }); });
    add(m_pEditMenu, 187, 71104, [this] { GuardCommand([this] { OnCropBelow(); }); });
    add(m_pEditMenu, 188, 71105, [this] { GuardCommand([this] { OnCropLeft(); }); });
    add(m_pEditMenu, 189, 71106, [this] { GuardCommand([this] { OnCropRight(); }); });
    m_pEditMenu->addSeparator();
    add(m_pEditMenu, 192, 71107, [this] { GuardCommand([this] { OnInterpolateTrace(); }); });
    add(m_pEditMenu, 190, 71108, [this] { GuardCommand([this] { OnDeleteTrace(); }); });
    add(m_pEditMenu, 191, 71109, [this] { GuardCommand([this] { OnDuplicateTrace(); }); });
    // The keys are the panel's own (before the controls see them).
    for (QAction* a : findChildren<QAction*>())
        a->setShortcut({});

    auto* grid = new QGridLayout;
    // Makes a line edit with an object name. The read-only ones, distance and time, are outputs;
    // trace, sample and value are also read back by the commands.
    auto field = [this](const char* name, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(readOnly);
        e->setMaximumWidth(110);
        return e;
    };
    m_pTraceEdit = field("trace", false);
    m_pSampleEdit = field("sample", false);
    m_pValueEdit = field("value", false);
    m_pDistance = field("distance", true);
    m_pTime = field("time", true);
    m_pKind = new QLabel(this);
    m_pKind->setObjectName(QStringLiteral("traceKind"));
    m_pKind->hide();
    int r = 0;
    // Lays out caption and field row by row. Label 0 stands for no caption, so the time field gets
    // an empty label and still keeps its place in the second column.
    for (auto [label, w] : {std::pair{71110u, static_cast<QWidget*>(m_pTraceEdit)}, std::pair{71111u, static_cast<QWidget*>(m_pSampleEdit)},
                            std::pair{71112u, static_cast<QWidget*>(m_pValueEdit)}, std::pair{71113u, static_cast<QWidget*>(m_pDistance)},
                            std::pair{0u, static_cast<QWidget*>(m_pTime)}}) {
        grid->addWidget(new QLabel(label ? LoadQString(label) : QString(), this), r, 0);
        grid->addWidget(w, r++, 1);
    }
    grid->addWidget(m_pKind, r++, 1);
    auto* zero = new QPushButton(QStringLiteral("0"), this);
    zero->setObjectName(QStringLiteral("shiftZero"));
    m_pDirectWave = new QPushButton(LoadQString(71114), this);
    m_pDirectWave->setObjectName(QStringLiteral("directWave"));
    auto* props = new QPushButton(LoadQString(71115), this);
    props->setObjectName(QStringLiteral("properties"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    // Starts hidden, but SetPositionAndSlice() still writes to it.
    m_pSliceSpin = new QSpinBox(this);
    m_pSliceSpin->setObjectName(QStringLiteral("slice"));
    m_pSliceSpin->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(zero);
    buttons->addWidget(m_pDirectWave);
    grid->addLayout(buttons, r++, 0, 1, 2);
    grid->addWidget(props, r++, 0, 1, 2);
    grid->addWidget(m_pSliceSpin, r++, 0, 1, 2);
    grid->setRowStretch(r++, 1);
    grid->addWidget(ok, r++, 0, 1, 2);
    connect(zero, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnShiftZero(); }); });
    connect(m_pDirectWave, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnDirectWave(); }); });
    connect(props, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnProperties(); }); });
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });

    m_pFrame = new CSightFrame(this);
    m_pTraceSlider = new QSlider(Qt::Horizontal, this);
    m_pTraceSlider->setObjectName(QStringLiteral("traceSlider"));
    m_pSampleSlider = new QSlider(Qt::Vertical, this);
    m_pSampleSlider->setObjectName(QStringLiteral("sampleSlider"));
    // Sample 0 at the top, as in the oscillogram.
    m_pSampleSlider->setInvertedAppearance(true);
    // Reverses the keys along with the picture, so that Page Down raises the sample number and
    // moves the handle down.
    m_pSampleSlider->setInvertedControls(true);
    auto* plot = new QGridLayout;
    plot->addWidget(m_pFrame, 0, 0);
    plot->addWidget(m_pSampleSlider, 0, 1);
    plot->addWidget(m_pTraceSlider, 1, 0);
    auto* body = new QHBoxLayout;
    body->addLayout(grid);
    body->addLayout(plot, 1);
    top->addLayout(body);

    // Typing acts at once, without Enter: a change of text runs the handler, whether it came from
    // the user or from setText().
    connect(m_pTraceEdit, &QLineEdit::textChanged, this, [this] { GuardCommand([this] { OnTraceEdited(); }); });
    connect(m_pSampleEdit, &QLineEdit::textChanged, this, [this] { GuardCommand([this] { OnSampleEdited(); }); });
    // The slider does not set m_nTrace itself. It writes the text, the text handler updates
    // m_nTrace during that call, and so the editor below already gets the new number. While
    // m_bUpdating is set the movement came from the panel, and answering it would loop back into
    // the field.
    connect(m_pTraceSlider, &QSlider::valueChanged, this, [this](int v) {
        if (m_bUpdating)
            return;
        m_pTraceEdit->setText(QString::number(std::clamp(v, 0, std::max(m_nTraces - 1, 0))));
        if (m_pEditor)
            m_pEditor->ShowTrace(m_nTrace);
    });
    // Works like the trace slider, but tells the open editor which sample to mark instead of which
    // trace to show.
    connect(m_pSampleSlider, &QSlider::valueChanged, this, [this](int v) {
        if (m_bUpdating)
            return;
        m_pSampleEdit->setText(QString::number(std::clamp(v, 0, std::max(m_nSamples - 1, 0))));
        if (m_pEditor)
            m_pEditor->SetMarkSample(m_nSample);
    });
    connect(m_pSliceSpin, &QSpinBox::valueChanged, this, [this](int v) {
        m_nSlice = v;
        m_pFrame->update();
    });
    // Gives the size for a first use; Create() replaces it when a stored geometry exists.
    resize(420, 330);
}

// The editor holds a pointer to this panel, and its destroyed signal writes m_bEditorOpen. It is
// therefore deleted here, while the members of the panel still exist, and not later together with
// the child widgets.
CVisirkaDlg::~CVisirkaDlg() {
    if (m_pEditor)
        delete m_pEditor.data();
}

// Sets one kind of profile: gprProf is taken just when profile is null, and the other methods test
// m_pProfile first. The position is stored unchecked and gets clamped in LoadData(). The panel is
// not shown yet and belongs to the caller until it is passed to Show().
CVisirkaDlg* CVisirkaDlg::For(ISightOwner* owner, CDelvora32Doc* doc, CF4Profile* profile, CGPRProf* gprProf,
                              const QString& title, int trace, int sample) {
    auto* panel = new CVisirkaDlg(owner);
    panel->m_pProfileDoc = doc;
    if (profile)
        panel->m_pProfile = profile;
    else
        panel->m_pGprProf = gprProf;
    panel->m_strTitle = title;
    panel->m_nTrace = trace;
    panel->m_nSample = sample;
    return panel;
}

// Takes the panel over: if Create() fails it is deleted and the caller gets null, so the old
// pointer must not be used after the call. A null panel comes back as null.
CVisirkaDlg* CVisirkaDlg::Show(CVisirkaDlg* panel) {
    if (panel && !panel->Create()) {
        delete panel;
        return nullptr;
    }
    return panel;
}

// Turns a filled panel into a working one and fails if it has no profile of either kind. m_bModal
// has to be settled before, because it decides about deletion and about show().
bool CVisirkaDlg::Create() {
    if (!m_pProfile && !m_pGprProf)
        return false;
    // A width of 0 means that no geometry has been stored; the other three values are then not
    // looked at. StoreRect() writes all four together.
    const int w = GetProfileInt("SectView", "WidthVisWindow", 0);
    if (w != 0)
        setGeometry(GetProfileInt("SectView", "LeftVisWindow", 0), GetProfileInt("SectView", "TopVisWindow", 0), w,
                    GetProfileInt("SectView", "HeightVisWindow", 0));
    // A modeless panel deletes itself when closed. A modal one must outlive exec(), so its caller
    // has to free it.
    setAttribute(Qt::WA_DeleteOnClose, !m_bModal);
    LoadData();
    if (!m_strTitle.isEmpty())
        setWindowTitle(m_strTitle);
    // Done after the constructor has built the controls, so that fields, sliders and buttons all
    // send their keys through eventFilter(). Widgets created later, such as the trace header
    // editor, are not covered by this loop.
    for (QWidget* w2 : findChildren<QWidget*>())
        w2->installEventFilter(this);
    installEventFilter(this);
    if (!m_bModal)
        show();
    return true;
}

// Sets m_bModal first, so that Create() neither shows the panel nor marks it for deletion on
// close; exec() shows it then. Without a profile the result is Rejected, as after a cancel.
int CVisirkaDlg::DoModal() {
    m_bModal = true;
    // A dialog window, not the tool window of the modeless panel.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    if (!Create())
        return QDialog::Rejected;
    return exec();
}

// Reads the counts, amplitude range and first arrival from the profile again, then brings position
// and controls into line with them. Runs at the start and after edits that change the number of
// samples or traces.
void CVisirkaDlg::LoadData() {
    // setRange() can move a slider and emit valueChanged. The flag keeps that from reaching the
    // text fields while the counts and the position do not match yet.
    m_bUpdating = true;
    if (m_pProfile) {
        const F4ProfileHeader& h = m_pProfile->m_header;
        m_nSamples = h.nSamples;
        m_nTraces = h.nTraces;
        // Twice the larger deviation from zero, so that the curve can be centred on zero: a
        // maximum of 300 and a minimum of -500 give 1000.
        m_fAmpScale = 2 * std::max(m_pProfile->m_fDisplayMax, -m_pProfile->m_fDisplayMin);
        m_nDirectWaveSample = h.nFirstArrival;
        // Hides the button under the same condition on which OnDirectWave() refuses to act.
        m_pDirectWave->setVisible(!(h.dwFlags & F4F_IGNORE_FIRST_ARRIVAL));
    } else if (m_pGprProf) {
        m_nSamples = m_pGprProf->GetSampleCount();
        m_nTraces = m_pGprProf->GetTraceCount();
        m_nAmpRange = 2 * std::max(m_pGprProf->m_nMax, -m_pGprProf->m_nMin);
        m_nDirectWaveSample = m_pGprProf->m_header.FirstArrival;
        m_pDirectWave->setVisible(m_pGprProf->m_header.FirstArrivalState != 2);
    }
    // Both ranges are divisors in DrawOscillogram(), so a flat zero profile gets 2 instead of 0.
    if (m_nAmpRange < 2)
        m_nAmpRange = 2;
    if (m_fAmpScale == 0)
        m_fAmpScale = 2;
    // Brings a position from For(), or from before a crop, into range: trace 12 of 10 traces
    // becomes 9. With no traces at all the upper bound is held at 0, since std::clamp needs a
    // bound that is not below the lower one.
    m_nTrace = std::clamp(m_nTrace, 0, std::max(m_nTraces - 1, 0));
    m_nSample = std::clamp(m_nSample, 0, std::max(m_nSamples - 1, 0));
    m_pTraceSlider->setRange(0, std::max(m_nTraces - 1, 0));
    m_pTraceSlider->setPageStep(std::max(m_nTraces / 10, 1));
    m_pSampleSlider->setRange(0, std::max(m_nSamples - 1, 0));
    m_pSampleSlider->setPageStep(std::max(m_nSamples / 10, 1));
    // Cleared before the texts are set, so that their handlers run. ShowTrace() and ShowSample()
    // are called as well, because setText() with an unchanged text emits no signal and the counts
    // or data may still be new.
    m_bUpdating = false;
    m_pTraceEdit->setText(QString::number(m_nTrace));
    m_pSampleEdit->setText(QString::number(m_nSample));
    ShowTrace();
    ShowSample();
    UpdateCommands();
}

// Text that is empty or not a whole number gives 0, so clearing the trace field moves the cross to
// trace 0.
int CVisirkaDlg::FieldInt(QLineEdit* e) const { return e->text().trimmed().toInt(); }

void CVisirkaDlg::OnTraceEdited() {
    if (m_bUpdating)
        return;
    // Clamps only the member and leaves the text as typed, so the user can go on typing; Enter
    // writes the clamped number back in eventFilter().
    m_nTrace = std::clamp(FieldInt(m_pTraceEdit), 0, std::max(m_nTraces - 1, 0));
    ShowTrace();
}

void CVisirkaDlg::OnSampleEdited() {
    if (m_bUpdating)
        return;
    m_nSample = std::clamp(FieldInt(m_pSampleEdit), 0, std::max(m_nSamples - 1, 0));
    ShowSample();
}

// Shows m_nTrace everywhere but in the trace field itself, which is the source of the change and
// would lose its caret if it were rewritten.
void CVisirkaDlg::ShowTrace() {
    m_bUpdating = true;
    m_pTraceSlider->setValue(m_nTrace);
    m_bUpdating = false;
    m_pDistance->setText(DistanceText());
    // The trace header is read after a check of the vector's size, since the trace count comes
    // from the profile header and need not match it.
    if (m_pProfile && (m_pProfile->m_header.dwFlags & F4F_MULTICHANNEL) && m_nTrace < int(m_pProfile->m_pTraceHeaders.size())) {
        m_pKind->setText(QString::number(m_pProfile->m_pTraceHeaders[size_t(m_nTrace)].nChannel));
        m_pKind->show();
    } else {
        m_pKind->hide();
    }
    m_pValueEdit->setText(ValueText());
    m_pOwner->SetSightCross(m_nTrace, m_nSample);
    m_pFrame->update();
    UpdateCommands();
}

// The counterpart for m_nSample. It also refreshes the time or depth text, which is why
// ToggleDepthMode() calls it.
void CVisirkaDlg::ShowSample() {
    m_bUpdating = true;
    m_pSampleSlider->setValue(m_nSample);
    m_bUpdating = false;
    m_pTime->setText(TimeText());
    m_pValueEdit->setText(ValueText());
    m_pOwner->SetSightCross(m_nTrace, m_nSample);
    m_pFrame->update();
    UpdateCommands();
}

QString CVisirkaDlg::TraceText() const { return m_pTraceEdit->text(); }
QString CVisirkaDlg::SampleText() const { return m_pSampleEdit->text(); }

// Gives 0 for an empty profile. In the short branch the value comes straight from the trace,
// without the gain that DrawOscillogram() applies, and the index is clamped to the last element of
// the buffer.
float CVisirkaDlg::RawValue() const {
    if (m_nTraces < 1 || m_nSamples < 1)
        return 0;
    if (m_pProfile)
        return m_pProfile->GetSample(m_nTrace, m_nSample);
    short buf[kGprMaxStride + 1] = {};
    m_pGprProf->ReadTrace(buf, m_nTrace);
    return buf[std::clamp(m_nSample, 0, kGprMaxStride)];
}

// OnShiftZero() reads this text back as the amount to subtract, so the format also sets the
// precision of that command for a float profile.
QString CVisirkaDlg::ValueText() const {
    if (m_pProfile)
        return QString::asprintf(LoadString(52047).c_str(), double(RawValue()));
    return QString::asprintf("%d", int(RawValue()));
}

// Adds the start to the offset of the trace and scales by 0.001: step 50, trace 30 and start 2000
// give (1500 + 2000) * 0.001 = 3.50. If the owner wants true positions and the trace has a header,
// its stored position replaces step times number.
QString CVisirkaDlg::DistanceText() const {
    double m = 0;
    if (m_pProfile) {
        const F4ProfileHeader& h = m_pProfile->m_header;
        if (m_pOwner->SightTruePositions() && m_nTrace < int(m_pProfile->m_pTraceHeaders.size()))
            m = (double(m_pProfile->m_pTraceHeaders[size_t(m_nTrace)].nPosition) + m_pOwner->SightStartMm(*m_pProfile)) * 0.001;
        else
            m = (double(h.nStepX) * m_nTrace + m_pOwner->SightStartMm(*m_pProfile)) * 0.001;
    } else if (m_pGprProf) {
        m = (double(m_pGprProf->m_header.Ddx) * m_nTrace + m_pGprProf->m_header.StartPos) * 0.001;
    }
    return QString::asprintf("%8.2f", m);
}

// In depth mode takes the depth table entry of the sample, scaled by 0.01; the index is clamped to
// the table. Otherwise computes a time from the sample number.
QString CVisirkaDlg::TimeText() const {
    if (m_bDepthMode) {
        const float d = m_pProfile ? m_pProfile->m_depth[std::clamp(m_nSample, 0, kMaxSamples - 1)]
                                   : (m_pGprProf ? float(m_pGprProf->m_depth[std::clamp(m_nSample, 0, 511)]) : 0.0f);
        return QString::asprintf(LoadString(51616).c_str(), double(d) * 0.01);
    }
    double t = 0;
    if (m_pProfile) {
        const F4ProfileHeader& h = m_pProfile->m_header;
        // Samples cut from the top count as before zero, so the time is measured from nCutSamples:
        // sample 276, 20 cut samples, range 100 and stride 512 give 256 * 100 / 512 = 50. The
        // lower bound of 1 prevents a division by zero.
        t = double(m_nSample - h.nCutSamples) * h.nTimeRange / std::max(m_pProfile->m_nStride, 1);
    } else if (m_pGprProf) {
        t = double(m_pGprProf->m_header.TimeRange) * m_nSample / std::max(m_nSamples, 1);
    }
    return QString::asprintf("%8.2f", t) + QString::fromStdString(LoadString(51635));
}

// Draws the zero axis, the line at the cross and the curve of the current trace inside a margin of
// 2 pixels. An empty profile gets the axis alone, which also avoids dividing by a sample count of
// 0.
void CVisirkaDlg::DrawOscillogram(QPainter& p, const QRect& client) {
    const int A = client.width() - 4, c = A / 2, H = client.height() - 4;
    p.setPen(QPen(QColor(0x00, 0x00, 0xD0), 1));
    p.drawLine(c, 2, c, client.height() - 2);
    if (m_nSamples < 1 || m_nTraces < 1)
        return;
    // Uses the same vertical scale as the curve, so the line meets it at the cross sample: a
    // height of 404 gives H = 400, and sample 256 of 512 lies at 2 + 200 = 202.
    const int yc = 2 + H * m_nSample / m_nSamples;
    p.drawLine(2, yc, A + 2, yc);
    QPolygonF line;
    line.reserve(m_nSamples);
    if (m_pProfile) {
        // The buffer takes the larger of the two lengths, so the loop up to m_nSamples stays
        // inside it even if the stride is smaller.
        std::vector<float> tr(size_t(std::max(m_nSamples, m_pProfile->m_nStride)));
        m_pProfile->ReadTrace(tr.data(), m_nTrace);
        // At zoom 1 the largest deviation reaches the edge: A = 200 and scale 1000 give k = 0.2,
        // so a value of 500 lies 100 pixels from the axis. A smaller m_fZoom widens the curve. The
        // gain comes on top and can push it further out.
        const double k = double(A) / (double(m_fZoom) * m_fAmpScale);
        for (int i = 0; i < m_nSamples; ++i) {
            const double v = double(m_pProfile->m_gain[i]) * tr[size_t(i)];
            line << QPointF(c + v * k, 2 + double(H) * i / m_nSamples);
        }
    } else {
        short buf[kGprMaxStride + 1] = {};
        m_pGprProf->ReadTrace(buf, m_nTrace);
        for (int i = 0; i < m_nSamples && i < kGprMaxStride; ++i) {
            const double v = double(m_pGprProf->m_gain[i]) * buf[i];
            line << QPointF(c + v * A / m_nAmpRange, 2 + double(H) * i / m_nSamples);
        }
    }
    p.drawPolyline(line);
}

// Places the cross from outside. Unlike the text fields, which clamp, it answers a trace or sample
// out of range with false.
bool CVisirkaDlg::SetPosition(int trace, int sample) {
    if (trace < 0 || trace >= m_nTraces)
        return false;
    m_nTrace = trace;
    if (sample < 0 || sample >= m_nSamples)
        return false;
    m_nSample = sample;
    // Both members are already set here, because this setText() runs ShowTrace(), which sends
    // trace and sample to the owner. With the sample set later, the owner would briefly get the
    // new trace with the old sample.
    m_pTraceEdit->setText(QString::number(trace));
    m_pSampleEdit->setText(QString::number(sample));
    ShowTrace();
    ShowSample();
    // The editor does not follow the text fields by itself, so it is told directly, as the slider
    // and key handlers do.
    if (m_pEditor) {
        m_pEditor->ShowTrace(trace);
        m_pEditor->SetMarkSample(sample);
    }
    return true;
}

// The result speaks for the slice alone; the outcome of SetPosition() is not passed on.
bool CVisirkaDlg::SetPositionAndSlice(int slice, int trace, int sample) {
    SetPosition(trace, sample);
    if (slice < 0 || slice >= m_nSlices)
        return false;
    m_nSlice = slice;
    m_pSliceSpin->setValue(slice);
    return true;
}

// The gate in front of the edit commands: false means the data must stay untouched. Without a
// document there is nothing to save and the answer is true, so callers check for the document
// themselves.
bool CVisirkaDlg::SaveUndo(unsigned nameId) {
    if (!m_pProfileDoc)
        return true;
    m_bChanged = true;
    return m_pProfileDoc->SaveUndo(nameId);
}

// Called from ShowTrace() and ShowSample() too, since whether there is something to crop below
// depends on where the cross stands.
void CVisirkaDlg::UpdateCommands() {
    const bool doc = m_pProfileDoc != nullptr;
    m_pEditMenu->setEnabled(doc);
    for (unsigned id : {186u, 187u, 188u, 189u, 190u, 191u, 192u})
        if (QAction* a = Command(id))
            a->setEnabled(doc);
    // Needs at least one sample under the cross: with 512 samples the command is off at sample
    // 511. OnCropBelow() tests the same.
    if (QAction* a = Command(187))
        a->setEnabled(doc && m_nSample + 1 < m_nSamples);
    const int style = m_pOwner->SightStyle();
    // Maps the owner's style to a place in the menu. A style without an entry of its own is taken
    // as the place itself, capped at 3: style 2 ticks the third entry, style 40 the fourth.
    int pos = style == 1 ? 0 : style == 16 ? 1 : style == 6 ? 2 : style == 100 ? 3 : std::min(style, 3);
    int i = 0;
    for (unsigned id : {32814u, 32815u, 32816u, 32976u})
        if (QAction* a = Command(id))
            a->setChecked(i++ == pos);
}

QAction* CVisirkaDlg::Command(unsigned id) const {
    return findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
}

// The style is kept by the owner, not here; UpdateCommands() reads it back, so it has to come
// after SetSightStyle().
void CVisirkaDlg::OnCrossStyle(int style) {
    m_pOwner->SetSightStyle(style);
    UpdateCommands();
    m_pOwner->SightRepaint();
}

// One full notch is 120. A turn towards plus lowers m_fZoom and widens the curve, down to 1e-4;
// the other way ends at 1. Smaller steps change nothing, and 0.9 * 1.1 = 0.99, so one notch each
// way does not return exactly to the start.
void CVisirkaDlg::OnCtrlWheel(int delta) {
    if (delta >= 120)
        m_fZoom = std::max(m_fZoom * 0.9f, 1e-4f);
    else if (delta <= -120)
        m_fZoom = std::min(m_fZoom * 1.1f, 1.0f);
    m_pFrame->update();
}

void CVisirkaDlg::ToggleDepthMode() {
    m_bDepthMode = !m_bDepthMode;
    ShowSample();
}

// Subtracts the number in the value field from all samples of all traces. As the field shows the
// sample under the cross, that sample becomes the new zero unless another number is typed: with
// 120 in the field, 120 and 150 become 0 and 30.
void CVisirkaDlg::OnShiftZero() {
    const QString t = m_pValueEdit->text().trimmed();
    const double v = m_pProfile ? t.toDouble() : double(t.toInt());
    // Text that does not parse also gives 0 and ends here; for a short profile that includes a
    // number with a fraction such as 12.5.
    if (v == 0 || !m_pProfileDoc)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (SaveUndo(51931)) {
        if (m_pProfile) {
            std::vector<float> tr(size_t(std::max(m_nSamples, m_pProfile->m_nStride)));
            for (int k = 0; k < m_nTraces; ++k) {
                m_pProfile->ReadTrace(tr.data(), k);
                for (int i = 0; i < m_nSamples; ++i)
                    tr[size_t(i)] -= float(v);
                m_pProfile->WriteTrace(tr.data(), k);
            }
            // The stored range was taken from the old samples, so it is computed anew before the
            // views redraw.
            m_pProfile->UpdateRange();
        } else {
            short buf[kGprMaxStride + 1];
            for (int k = 0; k < m_nTraces; ++k) {
                m_pGprProf->ReadTrace(buf, k);
                // Computed in int and clamped before the cast, as a short would wrap round: -32700
                // - 120 = -32820 is stored as -32768.
                for (int i = 0; i < m_nSamples && i < kGprMaxStride; ++i)
                    buf[i] = short(std::clamp(int(buf[i]) - int(v), -32768, 32767));
                m_pGprProf->WriteTrace(buf, k);
            }
            m_pGprProf->UpdateAmplitudeRange();
        }
        m_pProfileDoc->UpdateAllViews();
        ShowTrace();
    }
    QGuiApplication::restoreOverrideCursor();
}

// Makes the sample in the field the first arrival. The undo step comes before the header is
// changed, and the depth table is rebuilt before the views are updated because depth is counted
// from that sample.
void CVisirkaDlg::OnDirectWave() {
    if (!m_pProfileDoc)
        return;
    const int s = FieldInt(m_pSampleEdit);
    if (m_pProfile) {
        if (m_pProfile->m_header.dwFlags & F4F_IGNORE_FIRST_ARRIVAL)
            return;
        if (!SaveUndo(51932))
            return;
        m_pProfile->m_header.dwFlags |= F4F_FIRST_ARRIVAL_DONE;
        m_pProfile->m_header.nFirstArrival = s;
        m_pProfile->CalcDepthScale();
    } else if (m_pGprProf) {
        if (m_pGprProf->m_header.FirstArrivalState == 2)
            return;
        if (!SaveUndo(51932))
            return;
        m_pGprProf->m_header.FirstArrivalState = 1;
        m_pGprProf->m_header.FirstArrival = short(s);
        m_pGprProf->BuildDepthTable();
    }
    m_nDirectWaveSample = s;
    m_pProfileDoc->UpdateAllViews();
}

// The string from the table is a printf format that receives n, so its text must hold one integer
// placeholder. Any answer other than Yes counts as no.
bool CVisirkaDlg::Ask(unsigned textId, int n) {
    const std::string q = QString::asprintf(LoadString(textId).c_str(), n).toStdString();
    return ShowMessage(q, {}, MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes;
}

// Rebuilds what depends on the number of samples. LoadData() comes before the views are updated,
// so the owner already has a cross inside the shortened profile when they redraw.
void CVisirkaDlg::AfterSampleCrop() {
    if (m_pProfile)
        m_pProfile->CalcDepthScale();
    else
        m_pGprProf->BuildDepthTable();
    m_pProfileDoc->RefreshCounts();
    LoadData();
    m_pProfileDoc->UpdateAllViews();
}

// Follows a change in the number of traces. cross is the wanted trace and may lie beyond the end,
// since it is clamped to the new count.
void CVisirkaDlg::AfterTraceEdit(unsigned command, int cross) {
    m_pProfileDoc->RefreshCounts();
    // Taken ahead of LoadData(), because the owner has to hear the new count before the panel
    // sends it a cross.
    m_nTraces = m_pProfile ? m_pProfile->m_header.nTraces : m_pGprProf->GetTraceCount();
    m_nTrace = std::clamp(cross, 0, std::max(m_nTraces - 1, 0));
    m_pOwner->SightTracesEdited(command, m_nTraces);
    LoadData();
    m_pProfileDoc->UpdateAllViews();
}

// The question comes before the wait cursor, so the user does not answer it under an hourglass.
void CVisirkaDlg::OnCropAbove() {
    if (!m_pProfileDoc)
        return;
    const int s = FieldInt(m_pSampleEdit);
    if (!Ask(51597, s))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    CDelvora32View::RecordDocStep(m_pProfileDoc, 186, {double(s)});
    if (SaveUndo(51933) && (m_pProfile ? m_pProfile->CropAbove(s) : m_pGprProf->CropAbove(s))) {
        // The old sample number no longer fits once the top is gone, so the cross goes to the
        // first sample that is left.
        m_nSample = 0;
        AfterSampleCrop();
    }
    QGuiApplication::restoreOverrideCursor();
}

void CVisirkaDlg::OnCropBelow() {
    if (!m_pProfileDoc)
        return;
    const int s = FieldInt(m_pSampleEdit);
    // With nothing under the cross there is nothing to ask, so this ends without a question.
    if (s + 1 >= m_nSamples || !Ask(51596, s))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    CDelvora32View::RecordDocStep(m_pProfileDoc, 187, {double(s)});
    // m_nSample is left alone here; LoadData() in AfterSampleCrop() clamps it if needed.
    if (SaveUndo(51934) && (m_pProfile ? m_pProfile->CropBelow(s) : m_pGprProf->CropBelow(s)))
        AfterSampleCrop();
    QGuiApplication::restoreOverrideCursor();
}

// After the crop the cross stands on trace 0, the first one left.
void CVisirkaDlg::OnCropLeft() {
    if (!m_pProfileDoc)
        return;
    const int t = FieldInt(m_pTraceEdit);
    if (!Ask(51598, t))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (SaveUndo(51935) && (m_pProfile ? m_pProfile->CropLeft(t) : m_pGprProf->CropLeft(t)))
        AfterTraceEdit(188, 0);
    QGuiApplication::restoreOverrideCursor();
}

void CVisirkaDlg::OnCropRight() {
    if (!m_pProfileDoc)
        return;
    const int t = FieldInt(m_pTraceEdit);
    if (!Ask(51599, t))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Passes the trace after the cross: with 40 in the field the call gets 41. The huge number in
    // the next call is clamped to the last trace there, so the new count need not be known here.
    if (SaveUndo(51936) && (m_pProfile ? m_pProfile->CropRight(t + 1) : m_pGprProf->CropRight(t + 1)))
        AfterTraceEdit(189, 1 << 30);
    QGuiApplication::restoreOverrideCursor();
}

// Acts without a question, unlike the crops, and relies on the undo step. The cross goes to the
// trace before the deleted one, or stays at 0.
void CVisirkaDlg::OnDeleteTrace() {
    if (!m_pProfileDoc)
        return;
    const int t = FieldInt(m_pTraceEdit);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (SaveUndo(51937) && (m_pProfile ? m_pProfile->DeleteTraces(t, 1) : m_pGprProf->DeleteTrace(t)))
        AfterTraceEdit(190, std::max(t - 1, 0));
    QGuiApplication::restoreOverrideCursor();
}

// Moves the cross to t + 1, the place after the trace that was duplicated.
void CVisirkaDlg::OnDuplicateTrace() {
    if (!m_pProfileDoc)
        return;
    const int t = FieldInt(m_pTraceEdit);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (SaveUndo(51938) && (m_pProfile ? m_pProfile->DuplicateTrace(t) : m_pGprProf->DuplicateTrace(t)))
        AfterTraceEdit(191, t + 1);
    QGuiApplication::restoreOverrideCursor();
}

// Changes samples but not the trace count, so AfterTraceEdit() is not needed; ShowTrace()
// refreshes the value and the curve.
void CVisirkaDlg::OnInterpolateTrace() {
    if (!m_pProfileDoc)
        return;
    const int t = FieldInt(m_pTraceEdit);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (SaveUndo(51939) && (m_pProfile ? m_pProfile->InterpolateTrace(t) : m_pGprProf->InterpolateTrace(t))) {
        if (m_pProfile)
            m_pProfile->UpdateRange();
        m_pProfileDoc->UpdateAllViews();
        ShowTrace();
    }
    QGuiApplication::restoreOverrideCursor();
}

// Opens the trace header editor, or closes it if it is open. A short profile gets a message
// instead.
void CVisirkaDlg::OnProperties() {
    if (m_pEditor) {
        m_pEditor->reject();
        // Cleared at once, so that the next click opens a new editor whatever becomes of the old
        // object.
        m_pEditor = nullptr;
        m_bEditorOpen = false;
        return;
    }
    if (m_pProfile) {
        auto* ed = new CTraceHeaderEditDlg(this);
        // The editor gets its profile, position and panel before Create(), and becomes m_pEditor
        // just when that succeeds; otherwise it is deleted and no other method ever sees it.
        ed->m_pProfile = m_pProfile;
        ed->m_nTrace = m_nTrace;
        ed->m_nSlice = m_nSlice;
        ed->m_pSightPanel = this;
        if (ed->Create()) {
            m_pEditor = ed;
            m_bEditorOpen = true;
            // The user can also close the editor on its own, so the flag follows its destruction.
            // The panel as context drops the connection when the panel goes away.
            connect(ed, &QObject::destroyed, this, [this] { m_bEditorOpen = false; });
            ed->SetMarkSample(m_nSample);
        } else {
            delete ed;
        }
    } else if (m_pGprProf) {
        ShowMessageId(51762);
    }
}

// A minimized panel has no useful geometry, so the stored one is kept. Create() passes the same
// numbers back to setGeometry().
void CVisirkaDlg::StoreRect() {
    if (isMinimized())
        return;
    const QRect g = geometry();
    WriteProfileInt("SectView", "HeightVisWindow", g.height());
    WriteProfileInt("SectView", "WidthVisWindow", g.width());
    WriteProfileInt("SectView", "LeftVisWindow", g.x());
    WriteProfileInt("SectView", "TopVisWindow", g.y());
}

// Several ways of closing lead here, and one can follow another: the base closeEvent() calls
// reject() for a visible dialog. m_bClosed lets the first call through, so the owner is told once.
void CVisirkaDlg::Finish(bool ok) {
    if (m_bClosed)
        return;
    // The geometry is kept after OK, not after a cancel or a close.
    if (ok)
        StoreRect();
    m_bClosed = true;
    // accept(), reject() and closeEvent() go on to use the panel after this call, so the owner
    // must not delete it from inside SightPanelClosed().
    if (!m_bModal)
        m_pOwner->SightPanelClosed(this);
}

void CVisirkaDlg::accept() {
    // Rebar search: "Закрыть" marks the trace and the panel stays. A modal
    // panel still ends with OK, or no point could ever be picked.
    if (!m_bModal && m_pProfileDoc && m_pProfile && m_pOwner->SightRebarSearch() &&
        m_nTrace < int(m_pProfile->m_pTraceHeaders.size())) {
        // The mark goes into the header of the trace under the cross, with the sample as its
        // value. Finish() is skipped, so the panel does not count as closed and can mark further
        // traces.
        F4TraceHeader& th = m_pProfile->m_pTraceHeaders[size_t(m_nTrace)];
        th.nMarkId = 1;
        th.nMarkValue = m_nSample;
        m_pOwner->SightRepaint();
        return;
    }
    Finish(true);
    QDialog::accept();
}

// Escape ends here too, through the base dialog.
void CVisirkaDlg::reject() {
    Finish(false);
    QDialog::reject();
}

void CVisirkaDlg::contextMenuEvent(QContextMenuEvent* e) {
    // The cross styles, as in the panel's first menu.
    UpdateCommands();
    // Opens the very menu of the menu bar, so the ticks set just before hold for both.
    m_pSightMenu->exec(e->globalPos());
}

void CVisirkaDlg::closeEvent(QCloseEvent* e) {
    Finish(false);
    QDialog::closeEvent(e);
}

// Receives events for the panel and the child widgets that Create() registered. Handles Enter in
// the trace and sample fields, the arrows and five letters, and hands the rest to the base class.
bool CVisirkaDlg::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Ctrl and Alt combinations stay with the controls, so copying with Ctrl+C in a field does
        // not change the cross style.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return QDialog::eventFilter(o, e);
        const int key = k->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (o == m_pTraceEdit || o == m_pSampleEdit)) {
            // Enter in a number field sets the cross there, and the panel
            // stays open to show it; Enter elsewhere is OK.
            if (e->type() == QEvent::ShortcutOverride) {
                // Accepting the override tells Qt to deliver the key as an ordinary KeyPress
                // instead of matching it to a shortcut; the work is done when that second event
                // arrives.
                e->accept();
                return true;
            }
            auto* field = static_cast<QLineEdit*>(o);
            const int n = field == m_pTraceEdit ? m_nTraces : m_nSamples;
            // Writes the clamped number back: 700 typed with 512 samples becomes 511. The call to
            // ShowTrace() or ShowSample() further down covers a text that was already right and so
            // emits no signal.
            field->setText(QString::number(std::clamp(FieldInt(field), 0, std::max(n - 1, 0))));
            field->selectAll();
            if (field == m_pTraceEdit) {
                ShowTrace();
                m_pOwner->SightCentreTrace(m_nTrace); // a trace off the screen comes into sight
            } else
                ShowSample();
            return true;
        }
        // The filter sits on the text fields as well, so Left and Right move the cross there and
        // not the caret, and these letters cannot be typed.
        const bool ours = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                          key == Qt::Key_B || key == Qt::Key_W || key == Qt::Key_I || key == Qt::Key_C || key == Qt::Key_D;
        if (!ours)
            return QDialog::eventFilter(o, e);
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        // The arrows write into the text fields and leave the update to their handlers. At either
        // end the position stays, but the key is still consumed.
        switch (key) {
        case Qt::Key_Left:
            if (m_nTrace > 0)
                m_pTraceEdit->setText(QString::number(m_nTrace - 1));
            break;
        case Qt::Key_Right:
            if (m_nTrace < m_nTraces - 1)
                m_pTraceEdit->setText(QString::number(m_nTrace + 1));
            break;
        case Qt::Key_Up:
            if (m_nSample > 0)
                m_pSampleEdit->setText(QString::number(m_nSample - 1));
            break;
        case Qt::Key_Down:
            if (m_nSample < m_nSamples - 1)
                m_pSampleEdit->setText(QString::number(m_nSample + 1));
            break;
        case Qt::Key_B: OnCrossStyle(1); break;
        case Qt::Key_W: OnCrossStyle(16); break;
        case Qt::Key_I: OnCrossStyle(6); break;
        case Qt::Key_C: OnCrossStyle(100); break;
        case Qt::Key_D: OnShiftZero(); break;
        default: break;
        }
        // The key moved the slider under m_bUpdating, so the slider handler, which would tell the
        // editor, returned early. The editor is therefore told here.
        if (m_pEditor && (key == Qt::Key_Left || key == Qt::Key_Right))
            m_pEditor->ShowTrace(m_nTrace);
        if (m_pEditor && (key == Qt::Key_Up || key == Qt::Key_Down))
            m_pEditor->SetMarkSample(m_nSample);
        return true;
    }
    return QDialog::eventFilter(o, e);
}

} // namespace dlv
