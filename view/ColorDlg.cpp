/*
 * Implements the palette window and the colour set functions that open, save and edit the key
 * colours of a PaletteHolder. The window works on its own holder: an opened file, the grey reset
 * or an edited key changes that copy, UpdateKeyColors refreshes the keys that paintEvent draws,
 * and OnApply hands the holder to the view. The owner has to fill the holder and the owner kind
 * before Create, which builds the controls from them and shows the window.
 */
#include "ColorDlg.h"

#include "Codepage.h"
#include "Delvora32View.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "Palette.h"
#include "QtStringTable.h"
#include "StrFormat.h"

#include <QApplication>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace dlv {

// Resets the name and both palettes together, so that the name does not go on pointing to a set no
// longer loaded. The black and white levels are not touched.
void PaletteHolder::LoadGrey() {
    colorTable = kDefaultColorName;
    MakeGreyPalette(palette, palette16);
}

namespace colorsets {

// Each entry is a caption and a pattern separated by a bar, and a double bar ends the list.
std::string Filter() { return "Delvora color schemes (*.cs)|*.cs|All Files (*.*)|*.*||"; }

namespace {

std::string AskColorSetPath(bool save, const std::string& proposal, const std::string& folder) {
    FileAsk ask;
    ask.save = save;
    ask.filter = Filter();
    ask.defExt = "cs";
    ask.proposal = proposal;
    ask.folder = folder;
    return AskFilePath(ask);
}

} // namespace

// Returns an empty string both when the user cancels and when reading fails; only the failure
// shows a message. The file is read into a local set first, so the holder keeps its old colours
// and name unless the whole read succeeds.
std::string Open(PaletteHolder& holder, const std::string& proposal, const std::string& folder) {
    const std::string path = AskColorSetPath(false, proposal, folder);
    if (path.empty())
        return {};
    ColorSetKeys keys;
    std::string why;
    if (!ReadColorSet(path, keys, &why)) {
        ShowMessage(why, {}, MsgIcon::Warning);
        return {};
    }
    holder.colorTable = path;
    holder.SetKeys(keys);
    return path;
}

// The holder takes the new name only after the file has been written, so a failed save leaves the
// old name in place.
std::string Save(PaletteHolder& holder, const std::string& proposal, const std::string& folder) {
    const std::string path = AskColorSetPath(true, proposal, folder);
    if (path.empty())
        return {};
    std::string why;
    if (!WriteColorSet(path, holder.Keys(), &why)) {
        ShowMessage(why, {}, MsgIcon::Warning);
        return {};
    }
    holder.colorTable = path;
    return path;
}

// Returns true only when a colour was chosen, which tells the caller to refresh its copy of the
// keys and repaint. The change is made in a copy of the whole set and handed back through SetKeys,
// so cancelling leaves the holder as it was.
bool EditKey(QWidget* parent, PaletteHolder& holder, int k) {
    if (k < 0 || k >= kColorSetKeys)
        return false;
    ColorSetKeys keys = holder.Keys();
    QColorDialog dlg(KeyColor(keys.key[k]), parent);
    dlg.setObjectName(QStringLiteral("keyColour"));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    keys.key[k] = ColorKey(dlg.selectedColor());
    holder.SetKeys(keys);
    return true;
}

} // namespace colorsets

namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // A push button in a dialog is auto-default unless told otherwise, and Enter could then press
    // it when it has the focus. With this off, Enter stays with the OK button.
    b->setAutoDefault(false);
    return b;
}

QSpinBox* LevelSpin(QWidget* parent, const char* name, int value) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(1, 1000);
    s->setValue(value);
    s->setAccelerated(true);
    return s;
}

} // namespace

CColorDlg::CColorDlg(CDelvora32View* owner) : QDialog(owner), m_pOwner(owner) {
    setWindowFlag(Qt::Tool);
    // The window deletes itself once closed, by OK and Cancel as well, so it must be created with
    // new and its creator must not keep using a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(71090));
    m_holder.LoadGrey();
}

CColorDlg::~CColorDlg() {
    // The guarded pointer reads as null when the view has gone first. Otherwise the view learns
    // here that its palette window is closed.
    if (m_pOwner && m_nOwnerKind == 1)
        m_pOwner->m_bPaletteDlg = false;
}

// Call once, after the owner has filled m_holder and m_nOwnerKind: the boxes and the slider take
// their starting values from the holder and do not follow later changes of it.
void CColorDlg::Create() {
    UpdateKeyColors();
    m_strSetName = FileNamePart(m_holder.colorTable);
    resize(320, 500);
    setMinimumSize(260, 500);

    m_black = LevelSpin(this, "black", m_holder.black);
    m_white = LevelSpin(this, "white", m_holder.white);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("levels"));
    m_slider->setRange(1, 1000);
    m_slider->setValue(m_holder.black);
    m_slider->setTickInterval(1);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(100);
    m_slider->installEventFilter(this);
    auto* sliderValue = new QLabel(QString::number(m_slider->value()), this);
    connect(m_slider, &QSlider::valueChanged, sliderValue, [sliderValue](int v) { sliderValue->setNum(v); });

    m_open = Button(this, "open", QStringLiteral("&Open"));
    m_open->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    m_save = Button(this, "save", QStringLiteral("&Save"));
    m_save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_grey = Button(this, "grey", LoadQString(71007));
    m_apply = Button(this, "apply", LoadQString(71091));
    m_export = Button(this, "exportTable", LoadQString(71092));
    m_export->hide();
    auto* ok = Button(this, "ok", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = Button(this, "cancel", QStringLiteral("Cancel"));

    // The widgets made with the dialog as parent pass to this panel when they are added to its
    // grid. The stretch above keeps the panel at the bottom, and KeyColumn uses its y as the end
    // of the free space.
    auto* controls = m_controls = new QWidget(this);
    auto* grid = new QGridLayout(controls);
    grid->setContentsMargins(8, 0, 8, 8);
    grid->addWidget(new QLabel(QStringLiteral("Black"), controls), 0, 0);
    grid->addWidget(m_black, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("White"), controls), 0, 2);
    grid->addWidget(m_white, 0, 3);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(sliderValue);
    grid->addLayout(sliderRow, 1, 0, 1, 4);
    grid->addWidget(m_open, 2, 0, 1, 2);
    grid->addWidget(m_save, 2, 2, 1, 2);
    grid->addWidget(m_grey, 3, 0, 1, 2);
    grid->addWidget(m_apply, 3, 2, 1, 2);
    grid->addWidget(m_export, 4, 0, 1, 4);
    grid->addWidget(ok, 5, 0, 1, 2);
    grid->addWidget(cancel, 5, 2, 1, 2);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    outer->addWidget(controls);

    connect(m_open, &QPushButton::clicked, this, &CColorDlg::OnOpen);
    connect(m_save, &QPushButton::clicked, this, &CColorDlg::OnSave);
    connect(m_grey, &QPushButton::clicked, this, &CColorDlg::OnGrey);
    connect(m_apply, &QPushButton::clicked, this, &CColorDlg::OnApply);
    connect(m_export, &QPushButton::clicked, this, &CColorDlg::OnExportColorTable);
    connect(ok, &QPushButton::clicked, this, &CColorDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CColorDlg::reject);
    show();
}

// Shared by painting and hit testing, so that a click finds the swatch that is drawn there. With a
// window 320 wide and the controls starting at y = 380, the column is at x 32, y 20 and is 128
// wide and 17 * 16 = 272 high.
QRect CColorDlg::KeyColumn() const {
    // The controls keep the bottom; the column is laid out in the rest.
    const int w = width(), h = m_controls ? m_controls->y() : height();
    return QRect(w / 10, h / 19, 4 * w / 10, 17 * 16);
}

void CColorDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect col = KeyColumn();
    for (int k = 0; k < kColorSetKeys; ++k)
        p.fillRect(QRect(col.left(), col.top() + 16 * k, col.width(), 16), KeyColor(m_keys.key[k]));
    const int x = width() / 2;
    // The full palette stands beside the keys, one pixel row for each of the 256 entries.
    for (int i = 0; i < 256; ++i)
        p.fillRect(QRect(x, col.top() + i, col.width(), 1), EntryColor(m_holder.palette[i]));
}

void CColorDlg::mousePressEvent(QMouseEvent* e) {
    const QRect col = KeyColumn();
    const QPoint pt = e->position().toPoint();
    // The lower bound is exclusive, which keeps the index at 16 or less. With the column top at
    // 20, a click at y = 70 gives 50 / 16 = key 3.
    if (e->button() == Qt::LeftButton && pt.x() >= col.left() && pt.x() <= col.right() && pt.y() >= col.top() &&
        pt.y() < col.top() + 17 * 16) {
        if (colorsets::EditKey(this, m_holder, (pt.y() - col.top()) / 16)) {
            UpdateKeyColors();
            update();
        }
    }
    QDialog::mousePressEvent(e);
}

// The filter sees the release before the slider does. The zero timer puts the work off until the
// slider has handled the event and holds its final position; with the dialog as context, the call
// is dropped if the dialog is destroyed first. Keyboard moves of the slider only change the number
// beside it.
bool CColorDlg::eventFilter(QObject* o, QEvent* e) {
    // A release of the slider (drag or click) applies its position.
    if (o == m_slider && e->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, &CColorDlg::OnSliderReleased);
    return QDialog::eventFilter(o, e);
}

// Changes the window only: the view gets the grey palette and the two levels of 300 with the next
// OnApply.
void CColorDlg::OnGrey() {
    m_holder.LoadGrey();
    UpdateKeyColors();
    m_black->setValue(300);
    m_white->setValue(300);
    update();
}

void CColorDlg::OnOpen() {
    const std::string path = colorsets::Open(m_holder, m_strSetName);
    if (path.empty())
        return;
    m_strSetName = FileNamePart(path);
    UpdateKeyColors();
    update();
}

void CColorDlg::OnSave() {
    const std::string path = colorsets::Save(m_holder, m_strSetName);
    if (!path.empty())
        m_strSetName = FileNamePart(path);
}

// The levels live in the boxes until this point, so they are copied into the holder before it goes
// to the view. For other owner kinds the holder is updated and nothing is sent.
void CColorDlg::OnApply() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_holder.black = m_black->value();
    m_holder.white = m_white->value();
    if (m_nOwnerKind == 1 && m_pOwner)
        m_pOwner->ApplyPalette(m_holder);
    QApplication::restoreOverrideCursor();
}

// One slider drives both levels, so a release overwrites any separate black and white values, then
// applies them at once.
void CColorDlg::OnSliderReleased() {
    m_black->setValue(m_slider->value());
    m_white->setValue(m_slider->value());
    update();
    OnApply();
}

void CColorDlg::OnExportColorTable() {
    FileAsk ask;
    ask.save = true;
    ask.filter = "Text files|*.txt|All files|*.*||";
    ask.defExt = "txt";
    ask.proposal = "ColorTab.txt";
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The levels written are those of the holder, which OnApply sets, not the current contents of
    // the boxes.
    const std::string text =
        Utf8ToAnsi(ColorTableText(m_holder.palette, m_holder.white, m_holder.black, m_holder.minimum, m_holder.maximum));
    const bool ok = WriteFileAtomically(path, text);
    QApplication::restoreOverrideCursor();
    if (!ok)
        ShowMessage(StrFormat(LoadString(71093).c_str(), path.c_str(), ErrnoText(errno).c_str()), {}, MsgIcon::Warning);
}

void CColorDlg::accept() {
    OnApply();
    QDialog::accept();
}

// Edits held only in m_holder are lost with the window. What Apply or a slider release has already
// sent to the view stays there.
void CColorDlg::reject() { QDialog::reject(); }

} // namespace dlv
