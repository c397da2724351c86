/*
 * Common frame of the equipment test windows: it builds the shared controls, keeps the chosen
 * template with one pair of limits per parameter, and hands out the profile to be tested. After
 * construction Create must be called once; it lays out the controls, lets BuildControls add more,
 * restores the last template and then runs OnInitDialog. Controls carry their numeric id as object
 * name, and the access methods find them by it. Choosing or editing a template leads to
 * LoadTemplate, which refills the limits that results are judged against. Closing passes through
 * closeEvent, after which the window deletes itself.
 */
#include "EquipmentTestWindow.h"

#include "ColorEdit.h"
#include "Delvora32Doc.h"
#include "EditSet.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "TestShell.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <cstring>

namespace dlv {

// Each value is scaled and cut separately, so (3, 25, 159, 14) becomes (5, 43, 278, 24), and edges
// that line up in layout units may differ by a pixel.
QRect DialogRect(int x, int y, int w, int h) {
    constexpr double k = 1.75;
    return QRect(int(x * k), int(y * k), int(w * k), int(h * k));
}

// Inverts the pixels under the line, so it shows on any background whatever the pen colour. The
// painter is left in SourceOver, not in the mode it came with. A y outside 0 to h - 1 draws
// nothing.
void DrawPointerLine(QPainter& p, int y, int w, int h) {
    if (y < 0 || y >= h)
        return;
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.drawLine(2, y, w - 2, y);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

TestGraph::TestGraph(QWidget* parent, std::function<void(QPainter&)> draw, std::function<void(int, int)> click,
                     std::function<void(int, int)> move)
    : QWidget(parent), m_draw(std::move(draw)), m_click(std::move(click)), m_move(std::move(move)) {
    // Without tracking, Qt reports moves only while a button is held. The member is tested because
    // the parameter has already been moved from.
    setMouseTracking(bool(m_move));
}

// The height goes along with y so that the receiver can convert the position to its own scale at
// any widget size.
void TestGraph::mouseMoveEvent(QMouseEvent* e) {
    if (m_move)
        m_move(int(e->position().y()), height());
    QWidget::mouseMoveEvent(e);
}

void TestGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    GuardCommand([&] { m_draw(p); });
}

// Acts on release of the left button. Unlike m_move, m_click is called without a test, so a graph
// needs one.
void TestGraph::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_click(int(e->position().y()), height());
}

// Members are initialised in the order of their declaration, so m_limits has to stay declared
// before m_params; otherwise its size would be taken from a vector already moved away.
CEquipmentTestWindow::CEquipmentTestWindow(QWidget* parent, const QString& title, std::vector<std::string> params,
                                           const char* templateSection, metrology::TemplateMode mode)
    : QDialog(parent), m_limits(params.size()), m_params(std::move(params)), m_templateSection(templateSection),
      m_mode(mode) {
    // Qt deletes the window once a close is accepted, so it must be created with new and its owner
    // must not delete it again after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
}

// Tells the owner that its pointer is no longer valid. The derived part is already destroyed by
// then, so the callback must not use the window.
CEquipmentTestWindow::~CEquipmentTestWindow() {
    m_templatePaths.clear();
    if (m_onGone)
        m_onGone();
}

// Returns false on a second call and leaves the existing controls as they are.
bool CEquipmentTestWindow::Create() {
    if (m_bCreated)
        return false;
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    Label(LoadQString(73004), 3, 9, 90);
    connect(Button(1498, 73005, 96, 6, 66), &QPushButton::clicked, this, [this] { OnEditTemplate(); });
    m_pTemplateList = new QComboBox(this);
    m_pTemplateList->setObjectName("1495");
    m_pTemplateList->setGeometry(DialogRect(3, 25, 159, 14));
    // activated fires only for a choice made by the user, so code that sets the index has to call
    // OnSelectTemplate itself.
    connect(m_pTemplateList, &QComboBox::activated, this, [this](int i) { OnSelectTemplate(i); });
    Label(LoadQString(73006), 3, 50, 90);
    m_pStart = Button(1497, 73007, 3, 63, 31, true);
    connect(m_pStart, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(Button(1500, 73011, 3, 96, 50), &QPushButton::clicked, this, [this] { OnProtocol(); });
    connect(Button(1328, 73012, 57, 96, 52), &QPushButton::clicked, this, [this] { OnSaveLog(); });
    connect(Button(1502, 73013, 113, 96, 49), &QPushButton::clicked, this, [this] { OnPrint(); });
    Label(LoadQString(73014), 3, 117, 90);
    m_pParamList = new QComboBox(this);
    m_pParamList->setObjectName("1496");
    m_pParamList->setGeometry(DialogRect(3, 127, 100, 14));
    connect(m_pParamList, &QComboBox::currentIndexChanged, this, [this](int i) { OnSelectParameter(i); });
    Label(LoadQString(73015), 3, 144, 50);
    Label(LoadQString(73016), 61, 144, 50);
    Edit(1501, 3, 153, 52, false);
    Edit(1504, 61, 153, 52, false);
    connect(Button(2, 73022, 3, 232, 50), &QPushButton::clicked, this, [this] { CloseWindow(); });
    // Comes before the template is restored, so the additional controls exist by the time its
    // limits are loaded.
    BuildControls();

    move(GetProfileInt("SectView", "LeftMetrologyWindow", 250), GetProfileInt("SectView", "TopMetrologyWindow", 250));
    // Read before the list is filled, because the filling and the search for the entry both use
    // this path.
    m_strTemplatePath = GetProfileString(m_templateSection, "FileMetrologySetPath", "");
    if (FillTemplateList() > 0) {
        const int i = FindTemplateEntry(m_pTemplateList, m_templatePaths, m_strTemplatePath);
        if (i >= 0) {
            m_pTemplateList->setCurrentIndex(i);
            OnSelectTemplate(i);
        }
    }
    // Runs after the restore, so it already sees the limits of the last template if that was found
    // in the list.
    OnInitDialog();
    m_bCreated = true;
    show();
    return true;
}

// Null when no control has this id. The search takes the first match by name, so an id must be
// used once per window.
QWidget* CEquipmentTestWindow::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

QString CEquipmentTestWindow::ControlText(int id) const {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id)))
        return e->text();
    return {};
}

void CEquipmentTestWindow::SetText(int id, const std::string& text) {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id)))
        e->setText(QString::fromStdString(text));
}

// Only edits created with coloured set are CColorEdit; for any other id the cast gives null.
void CEquipmentTestWindow::Judge(int id, double value, const metrology::Limits& l) {
    JudgeEdit(qobject_cast<CColorEdit*>(Control(id)), value, l);
}

int CEquipmentTestWindow::UnitNumber(const CDelvora32Doc& doc) {
    int32_t unit = 0;
    // Reads four bytes at offset 412 of the header in the machine's byte order. Copying avoids an
    // unaligned or wrongly typed access, but the offset depends on the header's layout staying as
    // it is.
    std::memcpy(&unit, reinterpret_cast<const char*>(&doc.m_profile.m_header) + 412, sizeof unit);
    return int(unit);
}

// The owner is asked each time, so no document pointer is kept here. A profile needs at least 201
// traces; in the other cases the user gets a message and the caller gets null.
CDelvora32Doc* CEquipmentTestWindow::ProfileToTest() const {
    CDelvora32Doc* doc = m_owner ? m_owner() : nullptr;
    if (!doc)
        ShowMessage(LoadString(73026), windowTitle().toStdString(), MsgIcon::Warning);
    else if (doc->m_profile.m_header.nTraces <= 200)
        ShowMessage(LoadString(73027), windowTitle().toStdString(), MsgIcon::Warning);
    else
        return doc;
    return nullptr;
}

// Gives, for example, "T1(Line5) №17   " with the trailing spaces. Without a document it is empty
// and, unlike ProfileToTest, shows no message.
std::string CEquipmentTestWindow::DocumentTitleLine() const {
    CDelvora32Doc* doc = m_owner ? m_owner() : nullptr;
    if (!doc)
        return {};
    return StrFormat("%s(%s) №%d   ", m_pTemplateList->currentText().toStdString().c_str(), doc->GetTitle().c_str(),
                     UnitNumber(*doc));
}

QLabel* CEquipmentTestWindow::Label(const QString& text, int x, int y, int w) {
    auto* l = new QLabel(text, this);
    l->setGeometry(DialogRect(x, y, w, 9));
    return l;
}

QPushButton* CEquipmentTestWindow::Button(int id, unsigned text, int x, int y, int w, bool checkable) {
    auto* b = new QPushButton(LoadQString(text), this);
    b->setObjectName(QString::number(id));
    b->setGeometry(DialogRect(x, y, w, 14));
    b->setCheckable(checkable);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* CEquipmentTestWindow::Edit(int id, int x, int y, int w, bool coloured) {
    QLineEdit* e = coloured ? new CColorEdit(this) : new QLineEdit(this);
    e->setObjectName(QString::number(id));
    e->setGeometry(DialogRect(x, y, w, 12));
    // The user cannot type here; these fields are filled by the program through SetText.
    e->setReadOnly(true);
    return e;
}

int CEquipmentTestWindow::FillTemplateList() {
    int found = 0;
    GuardCommand([&] { found = FillTemplateCombo(m_pTemplateList, m_templatePaths, m_strTemplatePath); });
    return found;
}

// Replaces the limits with those of the file at path and remembers that path for the next session.
// All limits are reset first, so none of the former template's values survive a load that stops
// halfway.
bool CEquipmentTestWindow::LoadTemplate(const std::string& path) {
    bool ok = false;
    GuardCommand([&] {
        std::fill(m_limits.begin(), m_limits.end(), metrology::Limits{});
        // Keeps clearing and refilling the list from triggering OnSelectParameter for each index
        // change.
        const QSignalBlocker block(m_pParamList);
        m_pParamList->clear();
        for (size_t p = 0; p < m_params.size(); ++p) {
            // Row p of the list and m_limits[p] belong together, and OnSelectParameter relies on
            // it, so this list must not be sorted.
            m_pParamList->addItem(QString::fromStdString(m_params[p]));
            m_limits[p] = metrology::ReadTemplateLimits(path, m_params[p]);
        }
        m_pParamList->setCurrentIndex(-1);
        m_strTemplatePath = path;
        WriteProfileString(m_templateSection, "FileMetrologySetPath", path);
        // Needs at least two parameters; a window with a single one gets false even though its
        // limits were loaded.
        ok = m_pParamList->count() > 1;
    });
    return ok;
}

void CEquipmentTestWindow::OnSelectTemplate(int index) {
    GuardCommand([&] {
        const std::string path = TemplateOfEntry(m_pTemplateList, m_templatePaths, index);
        if (!path.empty())
            LoadTemplate(path);
    });
}

// Index -1, which a list without a selection reports, leaves the shown limits as they are.
void CEquipmentTestWindow::OnSelectParameter(int index) {
    if (index < 0 || index >= int(m_limits.size()))
        return;
    SetText(1504, metrology::FixedText(m_limits[size_t(index)].max, 6));
    SetText(1501, metrology::FixedText(m_limits[size_t(index)].min, 6));
}

void CEquipmentTestWindow::OnEditTemplate() {
    CEditSet dlg(this);
    dlg.m_strTemplatePath = m_strTemplatePath;
    // At most one flag becomes true. In the Test mode all three stay false, which the editor takes
    // as Test.
    dlg.m_bModeTDL = m_mode == metrology::TemplateMode::TDL;
    dlg.m_bModeTMD = m_mode == metrology::TemplateMode::TMD;
    dlg.m_bModeKVT = m_mode == metrology::TemplateMode::KVT;
    if (dlg.exec() != QDialog::Accepted)
        return;
    m_strTemplatePath = dlg.m_strTemplatePath;
    // The editor may have created a new file, so the list is rebuilt before the path is looked up.
    // Selecting the entry again reloads the limits, since the editor writes them only to the file.
    FillTemplateList();
    const int i = FindTemplateEntry(m_pTemplateList, m_templatePaths, m_strTemplatePath);
    if (i >= 0) {
        m_pTemplateList->setCurrentIndex(i);
        OnSelectTemplate(i);
    }
}

void CEquipmentTestWindow::CloseWindow() { close(); }

// Esc ends up here. Going through close makes it run closeEvent, so OnClosing is called and the
// position is saved as with the button.
void CEquipmentTestWindow::reject() { close(); }

void CEquipmentTestWindow::closeEvent(QCloseEvent* e) {
    // A repeated close is accepted too, but OnClosing and the saving run only for the first.
    if (!m_bClosing) {
        m_bClosing = true;
        OnClosing();
        // The position of a minimised or maximised window is not stored, so the last normal one is
        // kept. The keys do not depend on the template section, so the windows built on this class
        // share one position.
        if (!isMinimized() && !isMaximized()) {
            WriteProfileInt("SectView", "LeftMetrologyWindow", pos().x());
            WriteProfileInt("SectView", "TopMetrologyWindow", pos().y());
        }
    }
    e->accept();
}

} // namespace dlv
