/*
 * Shows what an antenna unit's memory holds beside an editable column of new values, and writes
 * either a code image or the parameters back. ReadUnit fills the old values through the device's
 * record, and ShowOld displays them. Before a write, CollectNew copies the new column into that
 * same record, which the device's write calls then work from. Both writes end in OnRefresh, which
 * reads the unit again, so the window shows what the unit now reports. The metrology block travels
 * separately: a full read may load it, the metrology hook edits it, and only the parameter write
 * sends it.
 */
#include "FlushROMDlg.h"

#include "AntPar.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "RomDialogText.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace dlv {

namespace {

constexpr unsigned kIdsTitleFlushROMDlg = 65915, kIdsOld = 65918, kIdsNew = 65919, kIdsMetrology = 65924;
constexpr unsigned kIdsSome = 65928, kIdsNotAvailable = 51479, kIdsNoVersion = 51627;
// These texts are used as printf formats: each takes the channel, and the one for written code
// also takes the size in bytes.
constexpr unsigned kIdsParamsWritten = 72840, kIdsParamsNotWritten = 72841, kIdsCodeWritten = 72842,
                   kIdsCodeNotWritten = 72843;
const char kSection[] = "VedIzevo Init";

// Empty text, or text that is not a whole number in int range, gives 0.
int Number(const QLineEdit *e) { return e->text().trimmed().toInt(); }

} // namespace

// The block is packed without gaps, parameters first and coefficients after them, in the machine's
// own byte order. The caller must supply 28 readable bytes.
void MetrologyBlock::FromBytes(const uint8_t *b) {
    std::memcpy(params, b, sizeof params);
    std::memcpy(coefficients, b + sizeof params, sizeof coefficients);
}

void MetrologyBlock::ToBytes(uint8_t *b) const {
    std::memcpy(b, params, sizeof params);
    std::memcpy(b + sizeof params, coefficients, sizeof coefficients);
}
// Four 16-bit parameters and five floats make 8 + 20 = 28 bytes. A changed member type would shift
// the layout exchanged with the unit, so it stops the build here.
static_assert(sizeof(MetrologyBlock::params) + sizeof(MetrologyBlock::coefficients) == 28);

// One block for the whole process, shared by all instances of the window. The constructor resets
// it, so edits last no longer than until the next window opens.
MetrologyBlock &CFlushROMDlg::Metrology() {
    static MetrologyBlock block;
    return block;
}

// The device must not be null: it is used at once. The controls have to exist before the first
// read, because ReadUnit takes the channel from a combo box and ShowOld writes into the fields.
// The new column then starts from the caller's type, code and name, plus the unit's own values
// where the read was complete.
CFlushROMDlg::CFlushROMDlg(QWidget *parent, CRadarDev *device, int newFzgpn, int newAntKod, const QString &typeName,
                           bool factory)
    : QDialog(parent), m_pDevice(device), m_bFactory(factory) {
    // Cleared before ReadUnit, which may fill it from the unit; clearing it later would lose those
    // values.
    Metrology() = MetrologyBlock{};
    BuildControls();
    m_pDevice->m_pRomProgress = &m_progress;
    m_imagePath = GetProfileString(kSection, "NameFileBIOS", "");

    const int result = ReadUnit();
    m_pNewFzgpn->setText(QString::number(newFzgpn));
    m_pNewFzgpn->setEnabled(m_bFactory);
    m_pNewCode->setText(QString::number(newAntKod));
    m_pNewName->setText(typeName);
    // Sweep, fine and coarse are filled whatever the read gave, since ReadUnit takes them from the
    // device's record in every case.
    m_pNewSweep->setText(QString::number(m_nOldSweep));
    m_pNewFine->setText(QString::number(m_nOldFine));
    m_pNewCoarse->setText(QString::number(m_nOldCoarse));
    // Only result 2 supplies the remaining values. After 1 or 0 the fields below get fixed
    // starting values, such as a length of 512 and a multiplicity of 1.
    const bool full = result == 2;
    m_pNewAntSerial->setText(QString::number(full ? m_nOldAntSerial : 0));
    m_pNewUnitSerial->setText(QString::number(full ? m_nOldUnitSerial : 0));
    // findData gives -1 for a kind that is not in the list; the first entry is then selected
    // instead of none.
    m_pNewUnitType->setCurrentIndex(std::max(0, m_pNewUnitType->findData(full ? m_nOldUnitType : 0)));
    m_pNewRomType->setCurrentIndex(full ? std::clamp(m_nOldRomType, 0, 1) : 1);
    m_pNewAdc->setValue(full ? m_nOldAdc : m_pNewAdc->minimum());
    SetToggle(m_pNewDin, full ? m_nOldDin != 0 : true);
    SetToggle(m_pNewInv, full ? m_nOldInv != 0 : false);
    m_pNewMulti->setValue(full ? m_nOldMulti : 1);
    m_pNewChannel->setCurrentIndex(full ? std::clamp(m_nOldChannel, 0, 9) : 0);
    m_pNewDelay->setText(QString::number(full ? m_nOldDelay : 0));
    m_pNewLength->setText(QString::number(full ? m_nOldLength : 512));
    if (!full)
        Text(this, 1032, LoadString(kIdsNoVersion));
    m_pNewMultiCheck->setChecked(m_pNewMulti->value() > 1);
    Text(this, 1174, LoadString(kIdsNone));
    Text(this, 1022, LoadString(kIdsNone));
}

// The device outlives this window's progress object, so its pointer is taken back, but only while
// it still points here; one set by another window is left alone.
CFlushROMDlg::~CFlushROMDlg() {
    if (m_pDevice && m_pDevice->m_pRomProgress == &m_progress)
        m_pDevice->m_pRomProgress = nullptr;
}

// Controls are found by their numeric id, kept as the object name; the result is null when no
// child bears it.
QWidget *CFlushROMDlg::Control(int id) const { return findChild<QWidget *>(QString::number(id)); }

void CFlushROMDlg::BuildControls() {
    setWindowTitle(LoadQString(kIdsTitleFlushROMDlg));
    auto *v = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(LoadQString(kIdsOld), this), 0, 1);
    grid->addWidget(new QLabel(LoadQString(kIdsNew), this), 0, 2);
    int row = 1;
    // Adds one row: label, read-only old value, new control. The extras share a cell with the old
    // or the new control, and a null control leaves the new column empty.
    const auto line = [&](const QString &label, int oldId, QWidget *fresh, QWidget *oldExtra = nullptr,
                          QWidget *newExtra = nullptr) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto *old = OldField(this, oldId);
        if (oldExtra) {
            auto *h = new QHBoxLayout;
            h->addWidget(old, 1);
            h->addWidget(oldExtra);
            grid->addLayout(h, row, 1);
        } else {
            grid->addWidget(old, row, 1);
        }
        if (newExtra) {
            auto *h = new QHBoxLayout;
            h->addWidget(fresh, 1);
            h->addWidget(newExtra);
            grid->addLayout(h, row, 2);
        } else if (fresh) {
            grid->addWidget(fresh, row, 2);
        }
        ++row;
    };
    const auto edit = [&](int id) { return Named<QLineEdit>(this, id); };
    m_pNewName = edit(1168);
    m_pNewName->setReadOnly(true);
    m_pNewFzgpn = edit(1172);
    m_pNewCode = edit(1170);
    m_pNewAntSerial = edit(1031);
    m_pNewUnitSerial = edit(1030);
    m_pNewUnitType = UnitTypeCombo(this, 14);
    m_pNewRomType = RomTypeCombo(this);
    m_pNewAdc = Named<QSpinBox>(this, 1180);
    // The spin box clamps what is set, so a unit that reports 10 bits appears as 12 in the new
    // column.
    m_pNewAdc->setRange(12, 16);
    m_pNewDin = Named<QPushButton>(this, 1207);
    m_pNewInv = Named<QPushButton>(this, 1208);
    // Without autoDefault, Enter pressed in a field does not flip these switches.
    for (QPushButton *b : {m_pNewDin, m_pNewInv}) {
        b->setCheckable(true);
        b->setAutoDefault(false);
        connect(b, &QPushButton::toggled, this, [this, b](bool on) { SetToggle(b, on); });
    }
    m_pNewSweep = edit(1035);
    m_pNewCoarse = edit(1037);
    m_pNewFine = edit(1039);
    m_pNewMulti = Named<QSpinBox>(this, 1337);
    m_pNewMulti->setRange(1, 512);
    m_pNewMultiCheck = Named<QCheckBox>(this, 1361);
    m_pOldMultiCheck = Named<QCheckBox>(this, 1360);
    m_pOldMultiCheck->setEnabled(false);
    m_pNewChannel = Named<QComboBox>(this, 1511);
    // Entry i is channel i, which lets the rest of the code use a channel number as a list index
    // after clamping it to 0..9.
    for (int i = 0; i < 10; ++i)
        m_pNewChannel->addItem(QString::number(i));
    m_pNewDelay = edit(1043);
    m_pNewLength = edit(1044);
    auto *fileTime = OldField(this, 1174);
    auto *none = OldField(this, 1022);

    line(LoadQString(65964), 1167, m_pNewName);
    line("Fzgpn", 1171, m_pNewFzgpn);
    line(LoadQString(65951), 1169, m_pNewCode);
    line(LoadQString(65952), 1028, m_pNewAntSerial);
    line(LoadQString(65937), 1027, m_pNewUnitSerial);
    line(LoadQString(65953), 1026, m_pNewUnitType);
    line(LoadQString(65939), 1023, m_pNewRomType);
    line(LoadQString(65954), 1025, m_pNewAdc);
    line(LoadQString(65955), 1029, m_pNewDin);
    line(LoadQString(65956), 1034, m_pNewInv);
    line(LoadQString(65945), 1033, m_pNewSweep);
    line(LoadQString(65958), 1036, m_pNewCoarse);
    line(LoadQString(65959), 1038, m_pNewFine);
    line(LoadQString(65957), 1040, m_pNewMulti, m_pOldMultiCheck, m_pNewMultiCheck);
    line(LoadQString(65960), 1510, m_pNewChannel);
    line(LoadQString(65961), 1512, m_pNewDelay);
    line(LoadQString(65962), 1513, m_pNewLength);
    line(LoadQString(65940), 1173, fileTime);
    line(LoadQString(65941), 1175, none);
    line(LoadQString(65963), 1032, nullptr);
    v->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    const MemoryButtons b = AddMemoryButtons(this, buttons);
    m_pWrite = b.write;
    m_pMetrology = AddButton(this, buttons, 1268, LoadQString(kIdsMetrology));
    // Checked once, while the window is built: a hook installed later does not enable the button.
    m_pMetrology->setEnabled(bool(CAntPar::s_services.metrologyParams));
    v->addLayout(buttons);
    AddOkCancel(this, v);

    connect(b.file, &QPushButton::clicked, this, [this] { Guarded([&] { OnFile(); }); });
    connect(m_pWrite, &QPushButton::clicked, this, [this] { Guarded([&] { OnWrite(); }); });
    connect(b.params, &QPushButton::clicked, this, [this] { Guarded([&] { OnParams(); }); });
    connect(b.refresh, &QPushButton::clicked, this, [this] { Guarded([&] { OnRefresh(); }); });
    connect(m_pMetrology, &QPushButton::clicked, this, [this] { Guarded([&] { OnMetrology(); }); });

    // Typed values go straight into the device's record.
    const auto typed = [this](QLineEdit *e, int32_t CAntennaRecord::*field, bool clampNegative) {
        // textEdited fires for the user's typing but not for setText, so filling the column from a
        // read does not write to the record. With clamping, a typed -5 is stored as 0.
        connect(e, &QLineEdit::textEdited, this, [this, e, field, clampNegative] {
            const int n = Number(e);
            m_pDevice->m_Antenna.*field = clampNegative ? std::max(n, 0) : n;
        });
    };
    typed(m_pNewUnitSerial, &CAntennaRecord::nSerial, true);
    typed(m_pNewAntSerial, &CAntennaRecord::nAntSerial, true);
    typed(m_pNewFzgpn, &CAntennaRecord::Fzgpn, true);
    typed(m_pNewSweep, &CAntennaRecord::MyRaz, false);
    typed(m_pNewCoarse, &CAntennaRecord::AddPTZ1, false);
    typed(m_pNewFine, &CAntennaRecord::AddTPZ0, false);

    // clicked comes only from the user: ticking sets 8 and clearing sets 1. The spin box below
    // updates the tick with setChecked, which does not emit clicked, so a typed 3 stays 3.
    connect(m_pNewMultiCheck, &QCheckBox::clicked, this, [this](bool on) { m_pNewMulti->setValue(on ? 8 : 1); });
    connect(m_pNewMulti, &QSpinBox::valueChanged, this,
            [this](int v) { m_pNewMultiCheck->setChecked(v > 1); });
}

// Signals are blocked because toggled is connected to this very method. The caption is set even
// when the state does not change, which gives the button its first text.
void CFlushROMDlg::SetToggle(QPushButton *b, bool on) {
    const QSignalBlocker block(b);
    b->setChecked(on);
    b->setText(OnOff(on));
}

// Returns 2 for a full read, 1 when only type, code, name and dynamic range are known, and 0 when
// the unit gave nothing. It reads the channel selected in the new column, not the one last read.
// Old values that a result does not cover keep what an earlier read left in them.
int CFlushROMDlg::ReadUnit() {
    int result = 0;
    const int channel = m_pNewChannel->currentText().toInt();
    // The work captures local variables by reference and result is used right after, so
    // RunDeviceWork must not return before the work has finished.
    RunDeviceWork(this, [&] {
        SwitchChannel(channel);
        int index = 0, err = 0;
        // The fuller query comes first and the shorter one is only a fallback. The work reports
        // true even when both fail, because the outcome is carried by result.
        if (m_pDevice->GetAntennaType27(&index, &err))
            result = 2;
        else if (m_pDevice->GetAntennaType(&index, &err))
            result = 1;
        return true;
    });
    const CAntennaRecord &a = m_pDevice->m_Antenna;
    if (result >= 1) {
        m_nOldFzgpn = a.Fzgpn;
        m_nOldCode = a.Ant_Kod;
        m_oldName = a.AntName;
        m_nOldDin = a.DinDiap;
    }
    if (result == 2) {
        m_nOldAntSerial = a.nAntSerial;
        m_nOldUnitSerial = a.nSerial;
        m_oldCreated = Join({uint32_t(a.nCreateTimeLow), uint32_t(a.nCreateTimeHigh)});
        m_oldWritten = Join({a.dwWriteTimeLow, a.dwWriteTimeHigh});
        m_nOldUnitType = a.nUnitKind;
        m_nOldRomType = a.nMemoryKind;
        m_nOldAdc = a.nAdcBits;
        m_nOldInv = a.InvPhase;
        m_nOldMulti = a.MultiPoint;
        m_nOldChannel = a.nModule;
        m_nOldDelay = a.nHwDelay;
        m_nOldLength = a.nTraceLength;
    }
    m_nOldSweep = a.MyRaz;
    m_nOldFine = a.AddTPZ0;
    m_nOldCoarse = a.AddPTZ1;
    if (result == 1)
        ShowMessage(LoadString(kIdsSome), {}, MsgIcon::Information);
    else if (result == 0)
        ShowMessage(LoadString(kIdsNotAvailable), {}, MsgIcon::Information);
    ShowOld(result);
    m_nLastRead = result;
    return result;
}

// Fills the old column for a read of the given quality. The num helper shows a number only after a
// full read, so after a partial one even sweep, fine and coarse appear as none although their
// members are set.
void CFlushROMDlg::ShowOld(int result) {
    const std::string none = LoadString(kIdsNone);
    const auto num = [&](int id, int v) { Text(this, id, result == 2 ? std::to_string(v) : none); };
    if (result >= 1) {
        Text(this, 1171, std::to_string(m_nOldFzgpn));
        Text(this, 1169, std::to_string(m_nOldCode));
        Text(this, 1167, m_oldName);
        setWindowTitle(QString::fromStdString(m_oldName));
    } else {
        for (int id : {1171, 1169, 1167})
            Text(this, id, none);
        setWindowTitle(LoadQString(kIdsNotAvailable));
    }
    num(1033, m_nOldSweep);
    num(1038, m_nOldFine);
    num(1036, m_nOldCoarse);
    num(1028, m_nOldAntSerial);
    num(1027, m_nOldUnitSerial);
    num(1512, m_nOldDelay);
    num(1513, m_nOldLength);
    num(1040, m_nOldMulti);
    num(1025, m_nOldAdc);
    if (result == 2) {
        // A full read also moves the new multiplicity to the unit's value, whichever method
        // started the read.
        m_pNewMulti->setValue(m_nOldMulti);
        Text(this, 1026, UnitTypeName(m_nOldUnitType, 14));
        Text(this, 1023, RomTypeName(m_nOldRomType));
        Text(this, 1173, TimeText(m_oldCreated));
        Text(this, 1175, TimeText(m_oldWritten));
        Text(this, 1029, OnOff(m_nOldDin != 0).toStdString());
        Text(this, 1034, OnOff(m_nOldInv != 0).toStdString());
        Text(this, 1032, m_pDevice->m_strIdent);
        const uint8_t *cal = m_pDevice->m_CalBlock;
        // The first parameter, a signed 16-bit value with its low byte first, tells whether the
        // block is filled. Bytes 2C 01 give 300 and the block is taken; FF FF gives -1 and 00 00
        // gives 0, and the block held so far stays.
        if (int16_t(cal[0] | cal[1] << 8) > 0)
            Metrology().FromBytes(cal);
    } else {
        for (int id : {1026, 1023, 1173, 1175, 1029, 1034})
            Text(this, id, none);
    }
    m_pOldMultiCheck->setChecked(m_nOldMulti > 1);
    m_pNewMultiCheck->setChecked(m_pNewMulti->value() > 1);
    Text(this, 1510, std::to_string(m_nOldChannel));
}

// Rereads the unit and resets the new column to it, dropping what was typed there. After a partial
// or failed read only number, code and name are reset, and the other fields keep their contents.
void CFlushROMDlg::OnRefresh() {
    const int result = ReadUnit();
    m_pNewFzgpn->setText(QString::number(m_nOldFzgpn));
    m_pNewFzgpn->setEnabled(m_bFactory);
    m_pNewCode->setText(QString::number(m_nOldCode));
    m_pNewName->setText(QString::fromStdString(m_oldName));
    if (result != 2)
        return;
    m_pNewAntSerial->setText(QString::number(m_nOldAntSerial));
    m_pNewUnitSerial->setText(QString::number(m_nOldUnitSerial));
    m_pNewUnitType->setCurrentIndex(std::max(0, m_pNewUnitType->findData(m_nOldUnitType)));
    m_pNewRomType->setCurrentIndex(std::clamp(m_nOldRomType, 0, 1));
    m_pNewAdc->setValue(m_nOldAdc);
    m_pNewMulti->setValue(m_nOldMulti);
    m_pNewChannel->setCurrentIndex(std::clamp(m_nOldChannel, 0, 9));
    m_pNewDelay->setText(QString::number(m_nOldDelay));
    m_pNewLength->setText(QString::number(m_nOldLength));
}

// Runs inside the device work, ahead of the read or write it is meant for. Channel 0 sends no
// command.
void CFlushROMDlg::SwitchChannel(int channel) {
    if (channel != 0)
        m_pDevice->ChangeChannel(uint8_t(channel), nullptr);
}

// The previous image and its time are dropped first, so a failed read cannot leave old code ready
// to be written under a new path. The write button follows the outcome, and the title shows the
// path or the no-file text.
bool CFlushROMDlg::LoadImage(const std::string &path) {
    m_image.clear();
    m_imageTime = 0;
    const bool ok = ReadCodeFile(path, &m_image, &m_imageTime);
    setWindowTitle(ok ? QString::fromStdString(path) : LoadQString(kIdsNoFile));
    m_pWrite->setEnabled(ok);
    Text(this, 1174, ok ? TimeText(m_imageTime) : LoadString(kIdsNone));
    return ok;
}

void CFlushROMDlg::OnFile() {
    const std::string path = AskCodeFile(m_imagePath);
    if (path.empty())
        return;
    // Remembered even if loading fails, so the next file prompt starts from the same choice.
    m_imagePath = path;
    LoadImage(path);
}

// Copies the whole new column into the device's record, including fields nobody typed in, which
// the textEdited handlers never pass on. Call it before the device work starts, since it reads
// widgets. Number and serials cannot go below 0: "-3" becomes 0, and so does text that is not a
// number.
void CFlushROMDlg::CollectNew() {
    CAntennaRecord &a = m_pDevice->m_Antenna;
    a.nAdcBits = m_pNewAdc->value();
    a.MyRaz = Number(m_pNewSweep);
    a.AddTPZ0 = Number(m_pNewFine);
    a.AddPTZ1 = Number(m_pNewCoarse);
    a.Fzgpn = std::max(Number(m_pNewFzgpn), 0);
    a.Ant_Kod = Number(m_pNewCode);
    a.DinDiap = m_pNewDin->isChecked() ? 1 : 0;
    a.MultiPoint = m_pNewMulti->value();
    a.InvPhase = m_pNewInv->isChecked() ? 1 : 0;
    a.nUnitKind = m_pNewUnitType->currentData().toInt();
    a.nModule = m_pNewChannel->currentText().toInt();
    a.nHwDelay = Number(m_pNewDelay);
    a.nTraceLength = Number(m_pNewLength);
    a.nSerial = std::max(Number(m_pNewUnitSerial), 0);
    a.nAntSerial = std::max(Number(m_pNewAntSerial), 0);
}

void CFlushROMDlg::OnWrite() {
    if (m_image.empty() || !AskRomWrite())
        return;
    CollectNew();
    const int kind = m_pNewRomType->currentIndex(), channel = m_pDevice->m_Antenna.nModule;
    // The device calls take the size as an int, hence the cap.
    const int size = int(std::min<std::size_t>(m_image.size(), INT32_MAX));
    const bool ok = RunDeviceWork(this, [&] {
        SwitchChannel(channel);
        int err = 0;
        // Verification runs only after a successful write, and the result is good only when both
        // succeed.
        return m_pDevice->WriteAntennaRom(kind, m_imageTime, size, m_image.data(), &err) &&
               m_pDevice->VerifyAntennaRom(size, m_image.data(), &err);
    });
    TellRomResult(ok, ok ? StrFormat(LoadString(kIdsCodeWritten).c_str(), channel, size)
                         : StrFormat(LoadString(kIdsCodeNotWritten).c_str(), channel));
    // Reread after a failure too, since the unit may hold something other than the values on
    // screen.
    OnRefresh();
}

// Writes the parameters alone, so no image has to be loaded.
void CFlushROMDlg::OnParams() {
    if (!AskRomWrite())
        return;
    CollectNew();
    const int kind = m_pNewRomType->currentIndex();
    // The metrology block must be in the device's buffer before the write starts; edits made in
    // the metrology window reach the unit only through this step.
    Metrology().ToBytes(m_pDevice->m_CalBlock);
    // Without an image loaded here the unit keeps the creation time it has.
    const FileTime created = m_imageTime ? m_imageTime : m_oldCreated;
    const int channel = m_pDevice->m_Antenna.nModule;
    const bool ok = RunDeviceWork(this, [&] {
        SwitchChannel(channel);
        int err = 0;
        return m_pDevice->WriteAntennaParams(kind, created, &err);
    });
    TellRomResult(ok, StrFormat(LoadString(ok ? kIdsParamsWritten : kIdsParamsNotWritten).c_str(), channel));
    OnRefresh();
}

// The hook edits copies, so a false return leaves the shared block as it was. Accepted values stay
// in memory until the parameters are written, and a full read that finds a filled block in the
// unit replaces them.
void CFlushROMDlg::OnMetrology() {
    auto &hook = CAntPar::s_services.metrologyParams;
    if (!hook)
        return;
    MetrologyBlock &m = Metrology();
    int params[4];
    float coefficients[5];
    std::copy(std::begin(m.params), std::end(m.params), params);
    std::copy(std::begin(m.coefficients), std::end(m.coefficients), coefficients);
    if (!hook(this, params, coefficients))
        return;
    for (int i = 0; i < 4; ++i)
        m.params[i] = int16_t(params[i]);
    std::copy(std::begin(coefficients), std::end(coefficients), m.coefficients);
}

// The image path is saved on OK only; leaving by Cancel keeps the earlier setting, which the
// constructor reads the next time.
void CFlushROMDlg::accept() {
    WriteProfileString(kSection, "NameFileBIOS", m_imagePath);
    QDialog::accept();
}

} // namespace dlv
