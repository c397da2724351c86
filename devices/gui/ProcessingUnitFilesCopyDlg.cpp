/*
 * Shows the files of a processing unit beside those of a folder on this computer, and copies or
 * deletes the selected ones. List items hold no file data: a unit item carries an offset into
 * m_listing and a computer item an index into m_paths, so each list must be refilled together with
 * its store. StartWorker runs a job on a thread with a CPuTransfer of its own, then posts the end
 * back to the window thread, which refills the unit list and clears m_bBusy. While m_bBusy is set,
 * no second job, refresh or closing gets through.
 */
#include "ProcessingUnitFilesCopyDlg.h"

#include "MessageSink.h"
#include "QtStringTable.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace dlv {

namespace fs = std::filesystem;

namespace {

constexpr unsigned IDS_TITLE = 65002, IDS_UNIT_GROUP = 65003, IDS_PC_GROUP = 65004, IDS_DEST = 65005,
                   IDS_DELETE = 65006, IDS_COPY = 65007, IDS_NEW_FOLDER = 65008, IDS_REFRESH = 65009,
                   IDS_HOME = 65010, IDS_NO_LINK = 65001, IDS_CHECK_UNIT = 32966, IDS_NONE_SELECTED = 51859,
                   IDS_IN_FILES = 51861, IDS_UNIT_LINE = 51862, IDS_MB = 51863, IDS_KB = 51864,
                   IDS_DISK = 51856, IDS_FREE_MB = 51857, IDS_FREE_BYTES = 51858, IDS_COPYING = 51865,
                   IDS_CONFIRM_DELETE = 32958, IDS_FOLDER_ERROR = 51855;
// What it holds depends on the widget: a path string in the tree, an index into m_paths in the
// computer's list, a byte offset into m_listing in the unit's list.
constexpr int kPathRole = Qt::UserRole;
// Marks a tree folder whose subfolders have been read already.
constexpr int kLoadedRole = Qt::UserRole + 1;

std::string S(unsigned id) {
    return LoadString(id);
}

QLineEdit *Field(QWidget *parent, const char *id) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(id);
    e->setReadOnly(true);
    return e;
}

QPushButton *Button(QWidget *parent, const char *id, const QString &text) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(id);
    // In a dialog, Enter in the folder field would otherwise click an auto-default button, perhaps
    // a copy or a deletion.
    b->setAutoDefault(false);
    return b;
}

// Rounds up: 1 byte and 1048576 bytes both give 1, 1048577 gives 2.
int64_t UpMiB(uint64_t bytes) {
    return int64_t((bytes + 1048575) / 1048576);
}

// The list's images: 0 other files, 1 profiles, 2 .cs files.
QIcon Image(int kind) {
    QStyle *st = QApplication::style();
    switch (kind) {
    case 1:
        return st->standardIcon(QStyle::SP_FileIcon);
    case 2:
        return st->standardIcon(QStyle::SP_FileDialogDetailedView);
    default:
        return st->standardIcon(QStyle::SP_DriveHDIcon);
    }
}

std::string Upper(std::string s) {
    for (char &c : s)
        c = char(std::toupper(uint8_t(c)));
    return s;
}

} // namespace

// Only builds and connects the controls. The unit is first spoken to in OnInitDialog, after the
// opener has had its chance to set the members.
CProcessingUnitFilesCopyDlg::CProcessingUnitFilesCopyDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(LoadQString(IDS_TITLE));
    auto *grid = new QGridLayout(this);

    auto *unitBox = new QGroupBox(LoadQString(IDS_UNIT_GROUP), this);
    auto *ul = new QVBoxLayout(unitBox);
    m_unitList = new QListWidget(unitBox);
    m_unitList->setObjectName("1301");
    m_unitList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_unitList->setIconSize(QSize(32, 32));
    m_unitList->setMinimumSize(220, 300);
    ul->addWidget(m_unitList);
    m_unitSummary = Field(unitBox, "1318");
    m_unitDisk = Field(unitBox, "1313");
    m_unitFree = Field(unitBox, "1312");
    m_delete = Button(unitBox, "1307", LoadQString(IDS_DELETE));
    for (QWidget *w : {static_cast<QWidget *>(m_unitSummary), static_cast<QWidget *>(m_unitDisk),
                       static_cast<QWidget *>(m_unitFree), static_cast<QWidget *>(m_delete)})
        ul->addWidget(w);
    grid->addWidget(unitBox, 0, 0, 2, 1);

    auto *arrows = new QVBoxLayout;
    arrows->addStretch();
    const struct {
        const char *id, *text;
        std::function<void()> run;
    } moves[] = {
        {"1305", ">", [this] { OnCopyToComputer(false); }},
        {"1306", ">>", [this] { OnCopyToComputer(true); }},
        {"1303", "<", [this] { OnCopyToUnit(false); }},
        {"1304", "<<", [this] { OnCopyToUnit(true); }},
    };
    for (const auto &m : moves) {
        QPushButton *b = Button(this, m.id, QString::fromLatin1(m.text));
        // The connection keeps its own copy of the function, so the table may go when the
        // constructor ends.
        connect(b, &QPushButton::clicked, this, m.run);
        arrows->addWidget(b);
    }
    arrows->addStretch();
    grid->addLayout(arrows, 0, 1, 2, 1);

    auto *pcBox = new QGroupBox(LoadQString(IDS_PC_GROUP), this);
    auto *pl = new QGridLayout(pcBox);
    pl->addWidget(new QLabel(LoadQString(IDS_DEST), pcBox), 0, 0);
    m_folder = new QLineEdit(pcBox);
    m_folder->setObjectName("1311");
    pl->addWidget(m_folder, 0, 1, 1, 2);
    m_tree = new QTreeWidget(pcBox);
    m_tree->setObjectName("1308");
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumSize(220, 300);
    pl->addWidget(m_tree, 1, 0, 1, 2);
    m_pcList = new QListWidget(pcBox);
    m_pcList->setObjectName("1302");
    m_pcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pcList->setIconSize(QSize(32, 32));
    m_pcList->setMinimumSize(220, 300);
    pl->addWidget(m_pcList, 1, 2);
    m_pcSummary = Field(pcBox, "1310");
    m_pcDisk = Field(pcBox, "1314");
    m_pcFree = Field(pcBox, "1315");
    m_pcDisk->setMinimumWidth(180);
    m_pcFree->setMinimumWidth(160);
    pl->addWidget(m_pcDisk, 2, 0);
    pl->addWidget(m_pcFree, 2, 1);
    pl->addWidget(m_pcSummary, 2, 2);
    QPushButton *mkdir = Button(pcBox, "1180", LoadQString(IDS_NEW_FOLDER));
    QPushButton *refresh = Button(pcBox, "1179", LoadQString(IDS_REFRESH));
    pl->addWidget(mkdir, 3, 0);
    pl->addWidget(refresh, 3, 1);
    grid->addWidget(pcBox, 0, 2, 2, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    m_copy = Button(this, "1309", LoadQString(IDS_COPY));
    m_ok = Button(this, "1", QStringLiteral("OK"));
    bottom->addWidget(m_copy);
    bottom->addWidget(m_ok);
    grid->addLayout(bottom, 2, 0, 1, 3);

    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(mkdir, &QPushButton::clicked, this, [this] { OnCreateFolder(); });
    connect(refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // A double click copies the whole selection, not just the item under the mouse.
    connect(m_unitList, &QListWidget::itemDoubleClicked, this, [this] { OnCopyToComputer(false); });
    connect(m_pcList, &QListWidget::itemDoubleClicked, this, [this] { OnCopyToUnit(false); });
    connect(m_unitList, &QListWidget::itemSelectionChanged, this, [this] { UpdateSummaries(); });
    connect(m_pcList, &QListWidget::itemSelectionChanged, this, [this] { UpdateSummaries(); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *it) { Expand(it); });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { OnTreeSelection(); });
}

// The worker uses this object and the progress window, so it has to be over before either goes.
// Cancel asks it to end early and join waits for it. An end call it has posted by then is dropped
// by Qt together with the dialog.
CProcessingUnitFilesCopyDlg::~CProcessingUnitFilesCopyDlg() {
    if (m_progress)
        m_progress->Cancel();
    if (m_worker.joinable())
        m_worker.join();
}

int CProcessingUnitFilesCopyDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CProcessingUnitFilesCopyDlg::OnInitDialog() {
    if (m_pDev)
        m_pDev->SetRadarAddress(2);
    BuildTree();
    // The tree must be built by now, since OpenPath walks down from its first root. With no folder
    // set it starts at the home folder.
    OpenPath(m_strPath.empty() ? QDir::homePath().toStdString() : m_strPath);
    FillUnitList();
    ShowUnitInfo();
    FillUnitList();
    ShowUnitInfo();
    if (!ShowUnitInfo()) {
        ShowMessageId(IDS_CHECK_UNIT, MsgIcon::Warning);
    } else {
        ShowUnitInfo();
        FillUnitList();
        FillUnitList();
    }
}

// Linux has no drive letters and no network neighbourhood: the roots are
// the file system's root and the home folder.
void CProcessingUnitFilesCopyDlg::BuildTree() {
    // Clearing also forgets which folders were read, so a rebuild is what brings in folders made
    // since.
    m_tree->clear();
    auto root = [&](const QString &text, const QString &path) {
        auto *it = new QTreeWidgetItem(m_tree, QStringList(text));
        it->setData(0, kPathRole, path);
        it->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
        // The arrow is shown before it is known whether there are subfolders; Expand finds out and
        // removes it from an empty one.
        it->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    };
    // Must stay the first root: OpenPath starts at item 0 and follows the path from the file
    // system's root.
    root(QStringLiteral("/"), QStringLiteral("/"));
    root(LoadQString(IDS_HOME), QDir::homePath());
}

void CProcessingUnitFilesCopyDlg::Expand(QTreeWidgetItem *item) {
    if (!item || item->data(0, kLoadedRole).toBool())
        return;
    // Marked before the reading, so a folder is read once for each building of the tree, even when
    // it cannot be opened.
    item->setData(0, kLoadedRole, true);
    std::vector<std::string> names;
    std::error_code ec;
    const std::string path = item->data(0, kPathRole).toString().toStdString();
    for (auto it = fs::directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        // is_directory follows links, hence the second test: a link to a parent folder would let
        // the tree be opened without end.
        if (it->is_directory(e2) && !it->is_symlink(e2))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const auto &n : names) {
        auto *child = new QTreeWidgetItem(item, QStringList(QString::fromStdString(n)));
        child->setData(0, kPathRole, QString::fromStdString((fs::path(path) / n).string()));
        child->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    if (names.empty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void CProcessingUnitFilesCopyDlg::OpenPath(const std::string &path) {
    if (m_tree->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *at = m_tree->topLevelItem(0);
    // Normalising removes "." and ".." parts, which have no item in the tree. For "/home/data" the
    // loop sees "home", then "data". A slash at the end gives an empty last part that matches
    // nothing, so the walk stops at the folder before it.
    const fs::path p = fs::path(path).lexically_normal();
    for (const auto &part : p.relative_path()) {
        // The children have to be read before they can be searched. setExpanded alone would not do
        // for a folder that is already open.
        Expand(at);
        at->setExpanded(true);
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < at->childCount() && !next; ++i)
            if (at->child(i)->text(0).compare(QString::fromStdString(part.string()), Qt::CaseInsensitive) == 0)
                next = at->child(i);
        if (!next)
            break; // opened down to the last component that exists
        at = next;
    }
    m_tree->setCurrentItem(at);
    // Called outright because the signal does not come when the item was already the current one,
    // and the file list has to be read anew even then.
    OnTreeSelection();
}

void CProcessingUnitFilesCopyDlg::OnTreeSelection() {
    QTreeWidgetItem *it = m_tree->currentItem();
    // This is the folder that copying writes to. Text typed into m_folder does not change it; only
    // OnCreateFolder reads that text.
    m_strPath = it ? it->data(0, kPathRole).toString().toStdString() : std::string();
    m_folder->setText(QString::fromStdString(m_strPath));
    FillComputerList();
}

void CProcessingUnitFilesCopyDlg::FillComputerList() {
    std::error_code ec;
    const fs::space_info sp = fs::space(m_strPath.empty() ? "/" : m_strPath, ec);
    if (!ec) {
        // Kept for OnCopyToComputer, which passes it to Download as the free room.
        m_pcFreeBytes = sp.available;
        m_pcDisk->setText(QString::fromStdString(StrFormat(S(IDS_DISK).c_str(), int(sp.capacity / 1048576))));
        m_pcFree->setText(QString::fromStdString(
            sp.available >= 10485760 ? StrFormat(S(IDS_FREE_MB).c_str(), int(UpMiB(sp.available)))
                                     : StrFormat(S(IDS_FREE_BYTES).c_str(), int(sp.available))));
    }
    // The list goes before the paths: clearing it can fire the selection signal, and
    // UpdateSummaries looks up m_paths for selected items.
    m_pcList->clear();
    m_paths.clear();
    const struct {
        const char *ext;
        int image;
    } kinds[] = {{".gpr", 1}, {".bin", 0}, {".cs", 2}};
    // One pass over the folder for each kind, so .gpr files come first, then .bin, then .cs,
    // sorted within each kind. Other files are not listed.
    for (const auto &k : kinds) {
        std::vector<fs::path> files;
        for (auto it = fs::directory_iterator(m_strPath, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code e2;
            if (it->is_regular_file(e2) && Upper(it->path().extension().string()) == Upper(k.ext))
                files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            std::string title = f.filename().string();
            const std::size_t len = title.size();
            // Breaks a long name into lines of 12 bytes, then 15 each; "added" makes up for the
            // breaks put in before. A name of 30 gets breaks at 12 and 28, which gives lines of
            // 12, 15 and 3. A break that would leave two bytes or fewer is not made, so a name of
            // 14 stays whole.
            for (std::size_t at = 12, added = 0; at + 2 < len; at += 15, ++added)
                title.insert(at + added, 1, '\n');
            if (len < 40)
                title += '\n';
            std::error_code e2;
            const uint64_t size = fs::file_size(f, e2);
            // Both units round up: 1 byte shows as 1 KB, 10485759 bytes as 10240 KB, and 10485760
            // as 10 MB.
            title += size > 10485759 ? StrFormat(S(IDS_MB).c_str(), int(UpMiB(size)))
                                     : StrFormat(S(IDS_KB).c_str(), int((size + 1023) / 1024));
            auto *item = new QListWidgetItem(Image(k.image), QString::fromStdString(title), m_pcList);
            // The index of the path that is appended on the next line.
            item->setData(kPathRole, int(m_paths.size()));
            m_paths.push_back(f.string());
        }
    }
    UpdateSummaries();
}

bool CProcessingUnitFilesCopyDlg::FillUnitList() {
    m_unitList->clear();
    // A failed listing is asked for once more before it counts as failed.
    bool ok = m_pDev && (m_pDev->ListFiles(m_listing) || m_pDev->ListFiles(m_listing));
    if (!ok) {
        // Emptied so that SelectedEntries and UnitNames do not go on with entries of an earlier
        // listing.
        m_listing.clear();
        m_unitSummary->setText(m_pDev && m_pDev->LinkAlive() ? LoadQString(IDS_NONE_SELECTED) : LoadQString(IDS_NO_LINK));
        return false;
    }
    // Walks whole entries only; a shorter rest at the end is left out.
    for (std::size_t at = 0; at + CPUDev::kEntryBytes <= m_listing.size(); at += CPUDev::kEntryBytes) {
        const uint8_t *e = &m_listing[at];
        if (e[0] == 0xE5)
            continue; // a deleted entry
        const std::string name = CPUDev::EntryName(e);
        const std::string up = Upper(name);
        auto ends = [&](const char *t) { return up.size() >= std::strlen(t) && up.ends_with(t); };
        const int image = ends("DAT") || ends("GPR") ? 1 : ends("CS") ? 2 : 0;
        const std::string line = StrFormat(S(IDS_UNIT_LINE).c_str(), CPuTransfer::LocalName(e).c_str(),
                                           int((CPUDev::EntrySize(e) + 1023) / 1024));
        auto *item = new QListWidgetItem(Image(image), QString::fromStdString(line), m_unitList);
        // The offset counts deleted entries too, so it is not the row: if the second of three
        // entries is deleted, row 1 holds twice kEntryBytes.
        item->setData(kPathRole, int(at));
    }
    UpdateSummaries();
    return true;
}

bool CProcessingUnitFilesCopyDlg::ShowUnitInfo() {
    uint32_t freeClusters = 0, disk = 0;
    if (!m_pDev || !m_pDev->GetInfo(&freeClusters, &disk)) {
        m_unitDisk->setText(LoadQString(IDS_NO_LINK));
        m_unitFree->setText(LoadQString(IDS_NO_LINK));
        return false;
    }
    m_unitDisk->setText(QString::fromStdString(StrFormat(S(IDS_DISK).c_str(), int(UpMiB(disk)))));
    // Widened before the multiplication, since the product may pass 4 GiB and would wrap in 32
    // bits.
    const uint64_t free = uint64_t(freeClusters) * CPUDev::kClusterBytes;
    m_unitFree->setText(QString::fromStdString(free > 10485759
                                                   ? StrFormat(S(IDS_FREE_MB).c_str(), int(UpMiB(free)))
                                                   : StrFormat(S(IDS_FREE_BYTES).c_str(), int(free))));
    return true;
}

void CProcessingUnitFilesCopyDlg::UpdateSummaries() {
    auto show = [](QLineEdit *e, uint64_t bytes, int count) {
        e->setText(count ? QString::fromStdString(StrFormat(S(IDS_IN_FILES).c_str(),
                                                            CPuTransfer::SizeText(bytes).c_str(), count))
                         : LoadQString(IDS_NONE_SELECTED));
    };
    uint64_t bytes = 0;
    int count = 0;
    for (auto *it : m_pcList->selectedItems()) {
        std::error_code ec;
        const uint64_t s = fs::file_size(m_paths[std::size_t(it->data(kPathRole).toInt())], ec);
        // A file that has gone since the list was filled still counts as selected but adds no
        // bytes.
        bytes += ec ? 0 : s;
        ++count;
    }
    show(m_pcSummary, bytes, count);
    bytes = 0;
    count = 0;
    for (auto &e : SelectedEntries()) {
        bytes += CPUDev::EntrySize(e.data());
        ++count;
    }
    show(m_unitSummary, bytes, count);
}

// Returns copies of the raw entries, not pointers into m_listing, so a job keeps its own while the
// listing is replaced.
std::vector<std::vector<uint8_t>> CProcessingUnitFilesCopyDlg::SelectedEntries() const {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < m_unitList->count(); ++i) {
        QListWidgetItem *it = m_unitList->item(i);
        if (!it->isSelected())
            continue;
        const std::size_t at = std::size_t(it->data(kPathRole).toInt());
        if (at + CPUDev::kEntryBytes <= m_listing.size())
            out.emplace_back(m_listing.begin() + long(at), m_listing.begin() + long(at + CPUDev::kEntryBytes));
    }
    return out;
}

// Names of the live entries, selected or not, which Upload gets along with the paths.
std::vector<std::string> CProcessingUnitFilesCopyDlg::UnitNames() const {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + CPUDev::kEntryBytes <= m_listing.size(); at += CPUDev::kEntryBytes)
        if (m_listing[at] != 0xE5)
            out.push_back(CPUDev::EntryName(&m_listing[at]));
    return out;
}

// Must be called on the window thread, since it makes and shows widgets. The work itself runs on
// the new thread and gets what it needs by value, apart from the progress window, which it reaches
// through the dialog.
void CProcessingUnitFilesCopyDlg::StartWorker(std::function<void(CPuTransfer &)> work, bool refreshComputer) {
    if (m_bBusy || !m_pDev)
        return;
    if (!m_progress) {
        m_progress = new CCopyFilesDlg(this);
        m_progress->setWindowTitle(LoadQString(IDS_COPYING));
    }
    // The progress window is used again for later jobs; a cancel left from the last one would end
    // this one too.
    m_progress->ClearCancel();
    // The last thread has posted its end but is still joinable, and assigning over a joinable
    // std::thread ends the program.
    if (m_worker.joinable())
        m_worker.join();
    m_bBusy = true;
    m_ok->setEnabled(false);
    m_copy->setEnabled(false);
    m_tree->setEnabled(false);
    m_progress->show();
    CPUDev *dev = m_pDev;
    // Both flags are copied here, so that the thread does not read members that belong to the
    // window.
    const bool deleteAfter = m_bDeleteAfterCopy;
    const bool overwriteAll = m_bOverwriteAll;
    m_worker = std::thread([this, dev, deleteAfter, overwriteAll, work = std::move(work), refreshComputer] {
        CPuTransfer t(*dev);
        t.m_bDeleteAfterCopy = deleteAfter;
        t.m_bOverwriteAll = overwriteAll;
        work(t);
        // The transfer may have changed this flag during the job; it is taken back so that the
        // next job starts with it.
        const bool overwrite = t.m_bOverwriteAll;
        // The end is the window's to show: posted, not done from here.
        QMetaObject::invokeMethod(
            this,
            [this, overwrite, refreshComputer] {
                m_bOverwriteAll = overwrite;
                m_progress->hide();
                m_progress->ClearTexts();
                if (refreshComputer)
                    FillComputerList();
                // Runs while m_bBusy is still set, so no other job can start between the transfer
                // and the new listing.
                FillUnitList();
                ShowUnitInfo();
                m_delete->setDown(false);
                m_ok->setEnabled(true);
                m_copy->setEnabled(true);
                m_tree->setEnabled(true);
                // Cleared before the signal, so that a receiver of workerDone may start the next
                // job at once.
                m_bBusy = false;
                Q_EMIT workerDone();
            },
            Qt::QueuedConnection);
    });
}

void CProcessingUnitFilesCopyDlg::OnCopyToComputer(bool all) {
    if (m_bBusy)
        return;
    // Selects first, so that the "all" buttons take the same way as the plain ones.
    if (all)
        m_unitList->selectAll();
    const auto entries = SelectedEntries();
    const std::string folder = m_strPath;
    // The figure is from the last FillComputerList, not measured now.
    const uint64_t free = m_pcFreeBytes;
    StartWorker(
        [this, entries, folder, free](CPuTransfer &t) { t.Download(entries, folder, free, *m_progress); }, true);
}

void CProcessingUnitFilesCopyDlg::OnCopyToUnit(bool all) {
    if (m_bBusy)
        return;
    if (all)
        m_pcList->selectAll();
    std::vector<std::string> paths;
    for (int i = 0; i < m_pcList->count(); ++i)
        if (m_pcList->item(i)->isSelected())
            paths.push_back(m_paths[std::size_t(m_pcList->item(i)->data(kPathRole).toInt())]);
    const auto names = UnitNames();
    StartWorker([this, paths, names](CPuTransfer &t) { t.Upload(paths, names, *m_progress); }, false);
}

void CProcessingUnitFilesCopyDlg::OnDelete() {
    // Shown pressed during the question and the deletion; the end of the job lets it up again.
    m_delete->setDown(true);
    // While a job runs the question is not even asked.
    if (m_bBusy || ShowMessage(S(IDS_CONFIRM_DELETE), {}, MsgIcon::Error, MsgButtons::OkCancel) != MsgAnswer::Ok) {
        m_delete->setDown(false);
        return;
    }
    const auto entries = SelectedEntries();
    StartWorker([this, entries](CPuTransfer &t) { t.Delete(entries, *m_progress); }, false);
}

void CProcessingUnitFilesCopyDlg::OnCreateFolder() {
    const std::string path = m_folder->text().toStdString();
    std::error_code ec;
    // create_directories also returns false, with no error set, when the folder was already there;
    // the box then has an empty first text.
    if (path.empty() || !fs::create_directories(path, ec) || ec) {
        ShowMessage(ec ? ec.message() : std::string(), S(IDS_FOLDER_ERROR), MsgIcon::Error);
        return;
    }
    // Expand does not read a folder twice, so under a parent already opened the new folder would
    // not appear without a rebuild.
    BuildTree();
    OpenPath(path);
}

void CProcessingUnitFilesCopyDlg::OnRefresh() {
    if (m_bBusy)
        return;
    // Copied because clearing the tree can run OnTreeSelection, which overwrites m_strPath.
    const std::string path = m_strPath;
    if (m_pDev) {
        if (m_pDev->m_bAdapterAutoconfig)
            m_pDev->ConfigureAdapter();
        m_pDev->SetRadarAddress(2);
    }
    BuildTree();
    OpenPath(path);
    // Both are run before the test, so that the list is read even when the disk figures fail. The
    // warning comes only when neither answered, whereas OnInitDialog warns on the figures alone.
    const bool info = ShowUnitInfo();
    const bool listed = FillUnitList();
    if (!info && !listed)
        ShowMessageId(IDS_CHECK_UNIT, MsgIcon::Warning);
}

// Ignored while a job runs, since its thread and its end call work on this dialog.
void CProcessingUnitFilesCopyDlg::accept() {
    if (!m_bBusy)
        QDialog::accept();
}

// Escape and the window's close button come here, so they cannot close the dialog during a job
// either.
void CProcessingUnitFilesCopyDlg::reject() {
    if (!m_bBusy)
        QDialog::reject();
}

} // namespace dlv
