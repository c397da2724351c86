/*
 * Runs the palette dialog on a HuedialState that belongs to the caller and outlives the window.
 * Constructing the window constructs HuedialList, which scans the set folders and fills the state
 * with keys and radio buttons. Choosing a set, loading a file or editing a key goes through
 * PaletteFromKeys into the state's palette, the grey ramp writes it directly, and update() then
 * repaints from it. OnApply passes the palette to the host and closes, while OnCancel leaves
 * without the callback. The palette must hold 256 entries before the window is made.
 */
#include "HuedialWindow.h"
#include "QtStringTable.h"

#include "Codepage.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace dlv {
namespace {

constexpr int kListHeight = 290;
// Counts the sets of all folders together, not of each one.
constexpr size_t kMaxSets = 200;
namespace fs = std::filesystem;

// Names ending, from their last dot, in exactly ".cs" or ".CS".
bool IsSetName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot);
    return ext == ".cs" || ext == ".CS";
}

// Leading slashes are removed, so the result stays under dir in form: "\Maps\Sea" becomes
// dir/Maps/Sea.
std::string Relative(const std::string& dir, std::string sub) {
    std::replace(sub.begin(), sub.end(), '\\', '/');
    while (!sub.empty() && sub.front() == '/')
        sub.erase(sub.begin());
    return dir + "/" + sub;
}

QColor Entry(uint32_t e) { return QColor::fromRgb(e & 0xFFFFFF); }
// Keys hold red in the low byte, palette entries hold it in the high one: 0x0000FF is red as a key
// but blue as an entry. Mixing up Key and Entry swaps the two colours.
QColor Key(uint32_t k) { return QColor(int(k & 0xFF), int((k >> 8) & 0xFF), int((k >> 16) & 0xFF)); }
uint32_t KeyOf(const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }

QPushButton* Button(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, 26);
    // QDialog makes its buttons auto-default, and a focused one would then take the Enter key from
    // "applyAll".
    b->setAutoDefault(false);
    return b;
}


QString Filter() { return QStringLiteral("*.CS, *.cs (*.cs *.CS);; All (*)"); }

} // namespace

// The two standard folders are used only when the ini file cannot be opened. A file without usable
// "folder" lines gives an empty result, and the list then has no sets.
std::vector<std::string> HuedialFolders(const std::string& dir) {
    std::ifstream ini(dir + "/Huedial.ini", std::ios::binary);
    if (!ini)
        return {Relative(dir, "Color Sets"), Relative(dir, "Palettes")};
    std::vector<std::string> out;
    std::string line;
    while (std::getline(ini, line)) {
        if (line.size() > 254)
            line.resize(254);
        // The split is at the last equals sign, so "folder=a=b" has the key "folder=a" and is
        // skipped.
        const size_t eq = line.rfind('=');
        if (eq == std::string::npos || line.substr(0, eq) != "folder")
            continue;
        std::string value = line.substr(eq + 1);
        const size_t blanks = value.find_first_not_of(' ');
        // Skips a value that is empty or all blanks, and one with a hundred or more leading
        // blanks.
        if (blanks == std::string::npos || blanks >= 100)
            continue;
        value.erase(0, blanks);
        // The file is read in binary, so lines with Windows endings still carry their carriage
        // return here.
        const size_t cr = value.rfind('\r');
        if (cr != std::string::npos)
            value.resize(cr);
        out.push_back(Relative(dir, AnsiToUtf8(value)));
    }
    return out;
}

HuedialWindow::HuedialWindow(HuedialState* state, const std::string& libraryDir) : m_state(state) {
    // Makes close() in OnApply destroy the window too, which brings the clean-up in the
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(62650));
    setFixedSize(351, 520);
    m_list = new HuedialList(state, this, libraryDir);
    m_list->setGeometry(0, 0, width(), kListHeight);
    const int y1 = 372, y2 = 404, y3 = 436;
    auto* load = Button(this, "load", LoadQString(62651), 10, y1, 160);
    auto* save = Button(this, "save", LoadQString(62652), 180, y1, 160);
    auto* grey = Button(this, "grey", LoadQString(62653), 10, y2, 160);
    auto* cancel = Button(this, "cancel", LoadQString(62654), 180, y2, 160);
    auto* apply = Button(this, "apply", LoadQString(62655), 10, y3, 160);
    auto* all = Button(this, "applyAll", LoadQString(62656), 180, y3, 160);
    all->setDefault(true);
    connect(load, &QPushButton::clicked, this, &HuedialWindow::OnLoad);
    connect(save, &QPushButton::clicked, this, &HuedialWindow::OnSave);
    connect(grey, &QPushButton::clicked, this, &HuedialWindow::OnGrey);
    connect(cancel, &QPushButton::clicked, this, &HuedialWindow::OnCancel);
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(false); });
    connect(all, &QPushButton::clicked, this, [this] { OnApply(true); });
}

HuedialWindow::~HuedialWindow() {
    // The sets refer to radio buttons that are deleted with this window, so they must not stay in
    // the longer-lived state.
    m_state->sets.clear();
    m_state->palette.clear();
}

void HuedialWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = width();
    const auto& pal = m_state->palette;
    if (pal.size() < 256)
        return;
    // Shows the entries the keys stand for: every sixteenth, except that the last key is entry
    // 255, as 16 * 16 would be past the end. At width 351 key 4 covers x 82 to 102.
    for (int i = 0; i < kColorSetKeys; ++i)
        p.fillRect(QRect(QPoint(i * W / 17, 320), QPoint((i + 1) * W / 17 - 1, 349)),
                   Entry(pal[size_t(i == 16 ? 255 : 16 * i)]));
    for (int k = 0; k < 256; ++k)
        p.fillRect(QRect(QPoint(k * W / 255, 300), QPoint(std::max(k * W / 255, (k + 1) * W / 255 - 1), 319)),
                   Entry(pal[size_t(k)]));
}

void HuedialWindow::mousePressEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    // The band reaches about ten pixels above and below the key swatches, which makes them easier
    // to hit.
    if (e->button() != Qt::LeftButton || pt.y() < 311 || pt.y() > 359 || m_state->palette.size() < 256)
        return QDialog::mousePressEvent(e);
    // The inverse of the swatch layout in paintEvent: x 100 gives 1700 / 351, which is key 4.
    const int k = std::clamp(pt.x() * 17 / width(), 0, 16);
    // Keys come from the current palette and not from the chosen set, so an edit builds on a
    // loaded file, a grey ramp or an earlier edit.
    ColorSetKeys keys = KeysFromPalette(m_state->palette.data());
    QColorDialog dlg(Key(keys.key[k]), this);
    dlg.setObjectName(QStringLiteral("stopColour"));
    // The other sixteen keys go to the dialog's custom colours, so one can be copied to this stop;
    // c advances only for those, leaving no gap.
    for (int i = 0, c = 0; i < kColorSetKeys; ++i)
        if (i != k)
            QColorDialog::setCustomColor(c++, Key(keys.key[i]));
    if (dlg.exec() == QDialog::Accepted) {
        keys.key[k] = KeyOf(dlg.selectedColor());
        uint16_t pal16[256];
        PaletteFromKeys(keys, m_state->palette.data(), pal16);
        update();
    }
}

// Called by the list when a radio button is switched on. The index is remembered because OnApply
// looks up the set's file name by it.
void HuedialWindow::ChooseSet(int j) {
    if (j < 0 || size_t(j) >= m_state->sets.size())
        return;
    m_state->selected = j;
    uint16_t pal16[256];
    PaletteFromKeys(m_state->sets[size_t(j)].keys, m_state->palette.data(), pal16);
    update();
}

void HuedialWindow::OnGrey() {
    // The multiplication copies the level into red, green and blue: 128 gives 0x808080.
    for (int i = 0; i < 256; ++i)
        m_state->palette[size_t(i)] = uint32_t(i) * 0x010101u;
    update();
}

void HuedialWindow::OnLoad() {
    const QString name =
        QFileDialog::getOpenFileName(this, {}, {}, Filter(), nullptr, QFileDialog::DontUseNativeDialog);
    if (name.isEmpty() || !IsSetName(name.toStdString()))
        return;
    ColorSetKeys keys;
    std::string why;
    // Read into local keys first, so a file that fails leaves the current palette as it was.
    if (!ReadColorSet(name.toStdString(), keys, &why)) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(why));
        return;
    }
    uint16_t pal16[256];
    PaletteFromKeys(keys, m_state->palette.data(), pal16);
    update();
}

void HuedialWindow::OnSave() {
    QString name = QFileDialog::getSaveFileName(this, {}, {}, Filter(), nullptr, QFileDialog::DontUseNativeDialog);
    if (name.isEmpty())
        return;
    // The ending is added, not exchanged: "night.txt" becomes "night.txt.CS". OnLoad and the
    // folder scan accept only names with such an ending.
    if (!IsSetName(name.toStdString()))
        name += QStringLiteral(".CS");
    std::string why;
    // Only the keys taken from the palette are handed over for writing, not all 256 entries.
    if (!WriteColorSet(name.toStdString(), KeysFromPalette(m_state->palette.data()), &why))
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(why));
}

void HuedialWindow::OnApply(bool all) {
    HuedialState& s = *m_state;
    s.applyToAll = all;
    const int zero = 0;
    // Declared outside the block below because the callback gets a pointer into it, which must
    // hold until the call returns.
    std::wstring name;
    int length = 0;
    if (s.selected >= 0 && size_t(s.selected) < s.sets.size()) {
        const QString n = QString::fromStdString(s.sets[size_t(s.selected)].name);
        name = n.toStdWString();
        length = int(name.size());
    }
    if (s.applied)
        s.applied(s.palette.data(), all ? 1 : 0, length ? &length : &zero, length ? name.c_str() : nullptr);
    // Comes after the callback, since destroying the window empties the palette.
    close();
}

void HuedialWindow::OnCancel() {
    // Hidden first: close() from reject() would come back here.
    hide();
    // Deferred because this may run inside the cancel button's own clicked signal, where deleting
    // the window at once would destroy the sender.
    deleteLater();
}

HuedialList::HuedialList(HuedialState* state, HuedialWindow* owner, const std::string& libraryDir)
    : QWidget(owner), m_state(state), m_owner(owner) {
    setObjectName(QStringLiteral("sets"));
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setRange(0, 100);
    connect(m_scroll, &QScrollBar::valueChanged, this, &HuedialList::OnScroll);
    // Emptied before the scan because each button is tied to its set by position, counted from
    // zero.
    m_state->sets.clear();
    m_state->selected = -1;
    for (const std::string& folder : HuedialFolders(libraryDir)) {
        if (m_state->sets.size() >= kMaxSets)
            break;
        Scan(folder);
    }
}

void HuedialList::Scan(const std::string& folder) {
    std::error_code ec;
    std::vector<std::string> names;
    // With ec given, a missing folder yields an empty range instead of an exception.
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (IsSetName(e.path().filename().string()))
            names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting by bytes fixes it within a folder, with capitals
    // before small letters.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        HuedialSet set;
        set.name = n;
        // A file that is no colour set is left out of the list.
        if (!ReadColorSet(folder + "/" + n, set.keys))
            continue;
        // Taken after the file was read, so rejected files leave no gaps. The handler below
        // captures this number, so sets must not be reordered or removed while the buttons exist.
        const int index = int(m_state->sets.size());
        auto* b = new QRadioButton(QString::fromStdString(n), this);
        b->setObjectName(QStringLiteral("set%1").arg(index));
        b->setGeometry(10, 60 * index + 5, 300, 20);
        b->hide();
        connect(b, &QRadioButton::toggled, this, [this, index](bool on) {
            if (on)
                m_owner->ChooseSet(index);
        });
        set.button = b;
        m_state->sets.push_back(set);
        // 290 / 60 is 4, so rows is 7 and the first six buttons are shown. The sixth, at y 305,
        // already lies below the visible edge.
        m_state->rows = 3 + kListHeight / 60;
        m_state->offset = 0;
        for (int j = 0; j < int(m_state->sets.size()); ++j)
            m_state->sets[size_t(j)].button->setVisible(j < m_state->rows - 1);
        if (m_state->sets.size() >= kMaxSets)
            break;
    }
}

void HuedialList::resizeEvent(QResizeEvent*) { m_scroll->setGeometry(width() - 16, 0, 16, height()); }

void HuedialList::OnScroll(int p) {
    if (p <= 0)
        return;
    HuedialState& s = *m_state;
    const int H = height(), listHeight = 60 * int(s.sets.size()) + 10;
    if (listHeight > H) {
        // Position 1 is the top of the list. With 20 sets the list is 1210 high, so position 51
        // gives 920 * 50 / 100 = 460.
        s.offset = (listHeight - H) * (p - 1) / 100;
        s.rows = H / 60 + 3;
        // Rows strictly between first and first + rows are shown. Offset 460 gives first 6 and
        // buttons 7 to 12, at y -30 to 270, which covers the view with a row to spare above.
        s.first = (s.offset - 10) / 60 - 1;
        for (int j = 0; j < int(s.sets.size()); ++j) {
            QRadioButton* b = s.sets[size_t(j)].button;
            const bool shown = s.first < j && j < s.first + s.rows;
            if (shown)
                b->setGeometry(10, 10 - s.offset + 60 * j, 300, 20);
            b->setVisible(shown);
        }
    } else {
        for (HuedialSet& set : s.sets)
            set.button->show();
    }
    update();
}

void HuedialList::paintEvent(QPaintEvent*) {
    QImage off(size(), QImage::Format_RGB32);
    off.fill(QApplication::palette().color(QPalette::Window));
    QPainter g(&off);
    // Leaves out the 16 pixels of the scroll bar, as placed in resizeEvent.
    const int W = width() - 16;
    uint32_t pal[256];
    uint16_t pal16[256];
    for (int j = 0; j < int(m_state->sets.size()); ++j) {
        // Puts the bar right under its radio button, which starts at 10 - offset and is 20 high.
        // It follows the same offset, so the two scroll together.
        const int y = 60 * j - m_state->offset + 30;
        if (y + 25 < 0 || y > height())
            continue;
        PaletteFromKeys(m_state->sets[size_t(j)].keys, pal, pal16);
        for (int k = 0; k < 256; ++k) {
            const int x0 = 10 + k * (W - 20) / 255, x1 = 10 + (k + 1) * (W - 20) / 255;
            // At least one pixel wide, so no entry vanishes if integer division gives two
            // neighbours the same x.
            g.fillRect(QRect(x0, y, std::max(1, x1 - x0), 25), Entry(pal[k]));
        }
    }
    // Painting on the image must end before the image itself is drawn to the widget.
    g.end();
    QPainter(this).drawImage(0, 0, off);
}

} // namespace dlv
