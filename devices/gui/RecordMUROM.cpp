/*
 * Shows a unit's stored memory parameters beside editable new ones and writes code or parameters
 * to it. The first show event runs Init, which reads the unit through Refresh and seeds the new
 * values from the old. LoadImage supplies the bytes and code time that OnWrite sends. OnWrite and
 * OnParams both ask first, take the combos through TakeKinds, run the device exchange, report the
 * result and call Refresh, so the old column follows the unit. The device's m_Antenna record is
 * shared state: Refresh reads it, while the serial field and TakeKinds write to it.
 */
#include "RecordMUROM.h"

#include "MessageSink.h"
#include "QtStringTable.h"
#include "RomDialogText.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dlv {

namespace {

constexpr unsigned kIdsTitleRecordMUROM = 65935, kIdsIdent = 65936, kIdsSerial = 65937, kIdsUnitKind = 65938;
constexpr unsigned kIdsMemoryKind = 65939, kIdsCreated = 65940, kIdsWritten = 65941, kIdsFileTime = 65942;
constexpr unsigned kIdsUnavailable = 51795, kIdsNotAvailableRecordMUROM = 51479, kIdsNoVersionRecordMUROM = 51627;
constexpr unsigned kIdsUnitParamsWritten = 72844, kIdsUnitParamsNotWritten = 72845, kIdsUnitCodeWritten = 72846,
                   kIdsUnitCodeNotWritten = 72847;
// Valid unit kinds are 0 to 2; the combo and the name lookup must use the same count.
constexpr int kUnitKinds = 3;
const char kSectionRecordMUROM[] = "VedIzevo Init";

} // namespace

CRecordMUROM::CRecordMUROM(QWidget *parent) : QDialog(parent) { BuildControls(); }

// The device holds a pointer into this dialog, so it is cleared before m_progress goes. The
// comparison leaves alone a pointer that another owner has set since. The device must outlive the
// dialog.
CRecordMUROM::~CRecordMUROM() {
    if (m_pDevice && m_pDevice->m_pRomProgress == &m_progress)
        m_pDevice->m_pRomProgress = nullptr;
}

// Gives null when no child carries the id as its object name.
QWidget *CRecordMUROM::Control(int id) const { return findChild<QWidget *>(QString::number(id)); }

void CRecordMUROM::BuildControls() {
    setWindowTitle(LoadQString(kIdsTitleRecordMUROM));
    auto *v = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    int row = 0;
    // Adds one grid row: label, stored value, then the new value. A null fresh leaves the third
    // column empty, for values the user cannot edit.
    const auto line = [&](unsigned label, QWidget *old, QWidget *fresh) {
        grid->addWidget(new QLabel(LoadQString(label), this), row, 0);
        grid->addWidget(old, row, 1);
        if (fresh)
            grid->addWidget(fresh, row, 2);
        ++row;
    };
    m_pSerial = Named<QLineEdit>(this, 1030);
    m_pUnitKind = UnitTypeCombo(this, kUnitKinds, true);
    m_pMemoryKind = RomTypeCombo(this);
    line(kIdsIdent, OldField(this, 1032), nullptr);
    line(kIdsSerial, OldField(this, 1027), m_pSerial);
    line(kIdsUnitKind, OldField(this, 1026), m_pUnitKind);
    line(kIdsMemoryKind, OldField(this, 1023), m_pMemoryKind);
    line(kIdsCreated, OldField(this, 1173), nullptr);
    line(kIdsWritten, OldField(this, 1175), nullptr);
    line(kIdsFileTime, OldField(this, 1174), OldField(this, 1022));
    v->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    const MemoryButtons b = AddMemoryButtons(this, buttons);
    m_pWrite = b.write;
    v->addLayout(buttons);
    AddOkCancel(this, v);
    // Each handler runs inside Guarded because an exception must not leave a slot and pass through
    // Qt's event loop.
    connect(b.file, &QPushButton::clicked, this, [this] { Guarded([&] { OnFile(); }); });
    connect(m_pWrite, &QPushButton::clicked, this, [this] { Guarded([&] { OnWrite(); }); });
    connect(b.params, &QPushButton::clicked, this, [this] { Guarded([&] { OnParams(); }); });
    connect(b.refresh, &QPushButton::clicked, this, [this] { Guarded([&] { Refresh(); }); });
    // The serial as typed, negative as 0, into the device's record.
    connect(m_pSerial, &QLineEdit::textChanged, this, [this] {
        // Text that is no int gives 0 from toInt, so "abc" and "-5" both end as 0, and " 42 " as
        // 42. The device is tested because the pointer is null until the opener sets it.
        m_nSerial = std::max(m_pSerial->text().trimmed().toInt(), 0);
        if (m_pDevice)
            m_pDevice->m_Antenna.nSerial = m_nSerial;
    });
}

void CRecordMUROM::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    if (m_bStarted || !m_pDevice)
        return;
    // Set before Init, so a later show event neither reads the unit again nor overwrites what the
    // user has entered.
    m_bStarted = true;
    Guarded([&] { Init(); });
}

void CRecordMUROM::Init() {
    // Must come before Refresh, so that the progress windows are known to the device by its first
    // exchange.
    m_pDevice->m_pRomProgress = &m_progress;
    const bool read = Refresh();
    m_nSerial = read ? m_nOldSerial : 0;
    m_nUnitKind = read ? m_nOldUnitKind : 0;
    m_nMemoryKind = read ? m_nOldMemoryKind : 1;
    // Comes after Refresh, which has already put the "none" text into this field on failure.
    if (!read)
        Text(this, 1032, LoadString(kIdsNoVersionRecordMUROM));
    m_pSerial->setText(QString::number(m_nSerial));
    // The combo lists kinds in reverse, so the index is looked up by data: kind 0 is at index 2.
    // An unknown kind gives -1, raised to 0, which selects kind 2.
    m_pUnitKind->setCurrentIndex(std::max(0, m_pUnitKind->findData(m_nUnitKind)));
    // Here the index is the kind itself; a stored 5 would select 1, Atmel.
    m_pMemoryKind->setCurrentIndex(std::clamp(m_nMemoryKind, 0, 1));
    Text(this, 1174, LoadString(kIdsNone));
    Text(this, 1022, LoadString(kIdsNone));
    m_strPath = GetProfileString(kSectionRecordMUROM, "NameFileMUBIOS", "");
    m_bReady = true;
}

// Reads the unit and refills the old column. On failure the fields show "none" but the m_nOld
// members keep their earlier values, so callers must go by the result.
bool CRecordMUROM::Refresh() {
    const bool ok = RunDeviceWork(this, [&] {
        int err = 0;
        return m_pDevice->ReadModuleId(&err);
    });
    if (!ok) {
        ShowMessage(LoadString(kIdsUnavailable), {}, MsgIcon::Warning);
        setWindowTitle(LoadQString(kIdsNotAvailableRecordMUROM));
        for (int id : {1027, 1026, 1023, 1173, 1175, 1032})
            Text(this, id, LoadString(kIdsNone));
        return false;
    }
    const CAntennaRecord &a = m_pDevice->m_Antenna;
    m_nOldSerial = a.nSerial;
    // The casts keep the bits of each half, so a half of -1 joins as 4294967295 and does not
    // spread its sign into the other.
    m_oldCreated = Join({uint32_t(a.nCreateTimeLow), uint32_t(a.nCreateTimeHigh)});
    m_codeTime = m_oldCreated;
    m_oldWritten = Join({a.dwWriteTimeLow, a.dwWriteTimeHigh});
    m_nOldUnitKind = a.nUnitKind;
    m_nOldMemoryKind = a.nMemoryKind;
    Text(this, 1027, std::to_string(m_nOldSerial));
    Text(this, 1026, UnitTypeName(m_nOldUnitKind, kUnitKinds));
    Text(this, 1023, RomTypeName(m_nOldMemoryKind));
    Text(this, 1173, TimeText(m_oldCreated));
    Text(this, 1175, TimeText(m_oldWritten));
    Text(this, 1032, m_pDevice->m_strUnitIdent);
    return true;
}

bool CRecordMUROM::LoadImage(const std::string &path) {
    FileTime t = 0;
    const bool ok = ReadCodeFile(path, &m_image, &t);
    if (ok)
        m_codeTime = t;
    setWindowTitle(ok ? QString::fromStdString(path) : LoadQString(kIdsNoFile));
    // The button follows the latest load: a failed one disables writing again.
    m_pWrite->setEnabled(ok);
    Text(this, 1174, ok ? TimeText(t) : LoadString(kIdsNone));
    return ok;
}

void CRecordMUROM::OnFile() {
    const std::string path = AskCodeFile(m_strPath);
    if (path.empty())
        return;
    // Kept even if loading then fails, so the next question starts from the same place. It reaches
    // the settings only through accept; Cancel drops it.
    m_strPath = path;
    LoadImage(path);
}

void CRecordMUROM::TakeKinds() {
    m_nUnitKind = m_pUnitKind->currentData().toInt();
    m_pDevice->m_Antenna.nUnitKind = m_nUnitKind;
    m_nMemoryKind = m_pMemoryKind->currentIndex();
    // The serial is put in again because a Refresh since the last edit reloads the record with the
    // unit's own. The memory kind is not stored here; the writers pass it as an argument.
    m_pDevice->m_Antenna.nSerial = m_nSerial;
}

void CRecordMUROM::OnWrite() {
    // The image is tested here too, since this method is public and can be called without the
    // button.
    if (m_image.empty() || !AskRomWrite())
        return;
    TakeKinds();
    const auto values = TimeValues(m_codeTime);
    const int size = int(std::min<std::size_t>(m_image.size(), INT32_MAX));
    const bool ok = RunDeviceWork(this, [&] {
        int err = 0;
        // Verification runs only if the writing succeeded, and the result is good only when both
        // did.
        return m_pDevice->WriteUnitRomBlocks(m_nMemoryKind, values.data(), size, m_image.data(), &err) &&
               m_pDevice->VerifyUnitRom(size, m_image.data(), &err);
    });
    TellRomResult(ok, ok ? StrFormat(LoadString(kIdsUnitCodeWritten).c_str(), size) : LoadString(kIdsUnitCodeNotWritten));
    Refresh();
}

// Needs no loaded image, so it works before any file is chosen.
void CRecordMUROM::OnParams() {
    if (!AskRomWrite())
        return;
    TakeKinds();
    // Without a new file the code time is the unit's own, written back unchanged.
    const auto values = TimeValues(m_codeTime);
    const bool ok = RunDeviceWork(this, [&] {
        int err = 0;
        return m_pDevice->WriteUnitRomParams(m_nMemoryKind, values.data(), &err);
    });
    TellRomResult(ok, LoadString(ok ? kIdsUnitParamsWritten : kIdsUnitParamsNotWritten));
    Refresh();
}

void CRecordMUROM::accept() {
    WriteProfileString(kSectionRecordMUROM, "NameFileMUBIOS", m_strPath);
    QDialog::accept();
}

} // namespace dlv
