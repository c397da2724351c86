/*
 * Edits the minimum and maximum of each parameter in a template file. exec fills the parameter
 * list for the mode the caller has set; choosing a parameter reads its two limits from the file,
 * and leaving an edit normalises the text and writes it back at once. There is therefore no save
 * step and no undo: ending the dialog only returns control to the caller. The template path is
 * shared by all of these steps and changes only when a file has been chosen and could be opened.
 */
#include "EditSet.h"

#include "FileAsk.h"
#include "Paths.h"
#include "QtStringTable.h"
#include "SeException.h"
#include "SharedServices.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace dlv {

namespace {
// Pixels per layout unit. Results are cut to whole pixels, so the button at (7, 4, 36, 14) lands
// at (12, 7, 63, 24).
constexpr double kDxEditSet = 1.75, kDyEditSet = 1.75;
QRect DluEditSet(int x, int y, int w, int h) { return QRect(int(x * kDxEditSet), int(y * kDyEditSet), int(w * kDxEditSet), int(h * kDyEditSet)); }
} // namespace

CEditSet::CEditSet(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(73035));
    setFixedSize(DluEditSet(0, 0, 222, 108).size());
    auto* choose = new QPushButton(LoadQString(73036), this);
    choose->setObjectName("1506");
    choose->setGeometry(DluEditSet(7, 4, 36, 14));
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter in a
    // limit edit would press one of them.
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, [this] { OnChooseTemplate(); });
    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName("1509");
    m_pPath->setReadOnly(true);
    m_pPath->setGeometry(DluEditSet(46, 4, 169, 14));
    auto* l = new QLabel(LoadQString(73037), this);
    l->setGeometry(DluEditSet(7, 28, 120, 10));
    m_pParams = new QComboBox(this);
    m_pParams->setObjectName("1508");
    m_pParams->setGeometry(DluEditSet(7, 39, 208, 14));
    // This signal also fires when code changes the index, which is why OnInitDialog blocks it
    // while it fills the list.
    connect(m_pParams, &QComboBox::currentIndexChanged, this, [this] { OnSelectParameter(); });
    auto* lmin = new QLabel(LoadQString(73015), this);
    lmin->setGeometry(DluEditSet(7, 65, 60, 10));
    auto* lmax = new QLabel(LoadQString(73016), this);
    lmax->setGeometry(DluEditSet(118, 65, 60, 10));
    m_pMin = new QLineEdit(this);
    m_pMin->setObjectName("1501");
    m_pMin->setGeometry(DluEditSet(7, 76, 97, 12));
    m_pMax = new QLineEdit(this);
    m_pMax->setObjectName("1504");
    m_pMax->setGeometry(DluEditSet(118, 76, 97, 12));
    // The limits are saved on loss of focus, which is caught in eventFilter.
    m_pMin->installEventFilter(this);
    m_pMax->installEventFilter(this);
    auto* close = new QPushButton(LoadQString(73022), this);
    close->setObjectName("1");
    close->setGeometry(DluEditSet(7, 89, 50, 14));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// The path and mode members must be set before this call, since the controls are filled from them
// here.
int CEditSet::exec() {
    OnInitDialog();
    return QDialog::exec();
}

// If several flags are set, the first one tested wins; with none set the mode is Test.
metrology::TemplateMode CEditSet::Mode() const {
    using metrology::TemplateMode;
    if (m_bModeTMD)
        return TemplateMode::TMD;
    if (m_bModeTDL)
        return TemplateMode::TDL;
    if (m_bModeKVT)
        return TemplateMode::KVT;
    return TemplateMode::Test;
}

void CEditSet::OnInitDialog() {
    // Adding items to an empty combo box selects the first one. Unblocked, that would load limits
    // for a parameter nobody chose.
    const QSignalBlocker block(m_pParams);
    m_pParams->clear();
    QStringList names;
    for (const std::string& n : metrology::TemplateParameters(Mode()))
        names << QString::fromStdString(n);
    names.sort(); // a sorted list, as the control shows it
    m_pParams->addItems(names);
    // With no selection the section name is empty, so leaving an edit writes nothing until a
    // parameter is picked.
    m_pParams->setCurrentIndex(-1);
    m_pPath->setText(QString::fromStdString(m_strTemplatePath));
    m_pMin->clear();
    m_pMax->clear();
}

void CEditSet::OnChooseTemplate() {
    GuardCommand([this] { ChooseTemplate(); });
}

void CEditSet::ChooseTemplate() {
    FileAsk ask;
    ask.save = true; // a name that does not exist yet may be typed
    ask.filter = "Set files (*.tpl)|*.tpl|All files|*.*||";
    ask.defExt = "tpl";
    ask.folder = ProgramDir();
    ask.proposal = m_strTemplatePath;
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    // Made when missing, kept as it is when present.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The file is opened for reading and writing, so one that cannot be written is refused here
    // and the former path stays in use.
    if (fd < 0) {
        ShowSystemError(uint32_t(errno));
        return;
    }
    ::close(fd);
    m_strTemplatePath = path;
    m_pPath->setText(QString::fromStdString(path));
}

// Shows the texts as the file holds them; setting them does not write anything, because only a
// loss of focus does.
void CEditSet::OnSelectParameter() {
    const std::string name = m_pParams->currentText().toStdString();
    if (name.empty())
        return;
    m_pMin->setText(QString::fromStdString(metrology::ReadTemplateText(m_strTemplatePath, name, "Min")));
    m_pMax->setText(QString::fromStdString(metrology::ReadTemplateText(m_strTemplatePath, name, "Max")));
}

void CEditSet::WriteLimit(QLineEdit* edit, const char* key) {
    const std::string text = edit->text().left(99).toStdString();
    const std::string value = metrology::FixedText(metrology::DecimalValue(text), 2);
    // The edit gets the same text that goes to the file, so the user sees what was stored. This
    // happens even when there is no path or parameter to store it under.
    edit->setText(QString::fromStdString(value));
    const std::string section = m_pParams->currentText().toStdString();
    if (m_strTemplatePath.empty() || section.empty())
        return;
    // Cleared first so that an old error is not reported for this write; a failure that leaves
    // errno at 0 is shown as EIO.
    errno = 0;
    if (!metrology::WriteTemplateText(m_strTemplatePath, section, key, value))
        ShowSystemError(uint32_t(errno ? errno : EIO));
}

void CEditSet::OnMinChanged() { WriteLimit(m_pMin, "Min"); }
void CEditSet::OnMaxChanged() { WriteLimit(m_pMax, "Max"); }

bool CEditSet::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        if (watched == m_pMin)
            OnMinChanged();
        else if (watched == m_pMax)
            OnMaxChanged();
    }
    // The event is passed on, so the edit still handles its own loss of focus.
    return QDialog::eventFilter(watched, e);
}

} // namespace dlv
