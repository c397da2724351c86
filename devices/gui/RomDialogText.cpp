/*
 * Builds the controls, texts and questions that the unit memory dialogs use. Controls carry their
 * numeric id as object name, and Text finds them again by it, so ids must be unique within a
 * dialog. Type codes turn into names through consecutive string ids. A writing is framed by
 * AskRomWrite before it and TellRomResult after it, the latter also feeding the log function held
 * by RomEventLog.
 */
#include "RomDialogText.h"

#include "FileAsk.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <ctime>

namespace dlv {

namespace {
constexpr unsigned kIdsFirstUnitType = 65901, kIdsEnable = 65925, kIdsDisable = 65926, kIdsTime = 51483;
constexpr unsigned kIdsFilter = 65929, kIdsWarning = 51486;
constexpr unsigned kIdsFile = 65920, kIdsWrite = 65921, kIdsParams = 65922, kIdsRefresh = 65923;
} // namespace

QLineEdit *OldField(QWidget *parent, int id) {
    auto *e = Named<QLineEdit>(parent, id);
    e->setReadOnly(true);
    return e;
}

QPushButton *AddButton(QWidget *parent, QBoxLayout *row, int id, const QString &text) {
    auto *b = Named<QPushButton>(parent, id);
    b->setText(text);
    // Buttons in a QDialog are auto-default otherwise, and Enter in a field could then press one
    // of these.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

MemoryButtons AddMemoryButtons(QWidget *parent, QBoxLayout *row) {
    MemoryButtons b{AddButton(parent, row, 1177, LoadQString(kIdsFile)), AddButton(parent, row, 1178, LoadQString(kIdsWrite)),
                    AddButton(parent, row, 1182, LoadQString(kIdsParams)), AddButton(parent, row, 1179, LoadQString(kIdsRefresh))};
    b.write->setEnabled(false);
    return b;
}

void AddOkCancel(QDialog *d, QBoxLayout *v) {
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    box->button(QDialogButtonBox::Ok)->setObjectName("1");
    box->button(QDialogButtonBox::Cancel)->setObjectName("2");
    v->addWidget(box);
    // accept is virtual, so a dialog's own override runs and can save its settings.
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
}

// The order matters: the index is the memory kind, matching RomTypeName.
QComboBox *RomTypeCombo(QWidget *parent) {
    auto *c = Named<QComboBox>(parent, 1165);
    c->addItems({"AMD", "Atmel"});
    return c;
}

// An id without a line edit is ignored silently.
void Text(QWidget *dlg, int id, const std::string &text) {
    if (auto *e = dlg->findChild<QLineEdit *>(QString::number(id)))
        e->setText(QString::fromStdString(text));
}

std::string UnitTypeName(int type, int count) {
    // With count 3, type 2 loads string 65903, while -1 and 3 give "none".
    return type >= 0 && type < count ? LoadString(kIdsFirstUnitType + unsigned(type)) : LoadString(kIdsNone);
}

QComboBox *UnitTypeCombo(QWidget *parent, int count, bool reversed) {
    auto *c = Named<QComboBox>(parent, 1181);
    for (int i = 0; i < count; ++i) {
        // For count 3 reversed, indexes 0, 1, 2 hold types 2, 1, 0. Callers should read the item
        // data, which is right in either order.
        const int type = reversed ? count - 1 - i : i;
        c->addItem(QString::fromStdString(UnitTypeName(type, count)), type);
    }
    return c;
}

std::string RomTypeName(int kind) {
    return kind == 0 ? "AMD" : kind == 1 ? "Atmel" : LoadString(kIdsNone);
}

QString OnOff(bool on) { return LoadQString(on ? kIdsEnable : kIdsDisable); }

std::string TimeText(FileTime local) {
    // Ticks are 100 ns, so 10000000 make a second. A time 36610000000 ticks after the Unix epoch
    // is 3661 s, shown as 01:01:01 on 1 January 1970.
    const std::time_t t = std::time_t((local - kFileTimeUnixEpoch) / 10000000);
    std::tm tm{};
    ::gmtime_r(&t, &tm); // the ticks are local time already
    return StrFormat(LoadString(kIdsTime).c_str(), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string AskCodeFile(const std::string &stored) {
    FileAsk ask;
    ask.filter = LoadString(kIdsFilter);
    ask.defExt = "bin";
    // With no stored path the folder stays empty and ChosenFolder is not asked.
    ask.folder = stored.empty() ? std::string() : ChosenFolder(stored);
    ask.proposal = stored;
    return AskFilePath(ask);
}

bool AskRomWrite() {
    return ShowMessage(LoadString(kIdsWarning), {}, MsgIcon::Error, MsgButtons::YesNo) == MsgAnswer::Yes;
}

// One function for the whole program, returned by reference so that the opener can assign it.
// Whatever it captures must live until it is replaced or emptied.
std::function<void(const std::string &line)> &RomEventLog() {
    static std::function<void(const std::string &line)> log;
    return log;
}

void TellRomResult(bool ok, const std::string &text) {
    if (RomEventLog()) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        ::localtime_r(&now, &tm);
        // The stamp takes 11 characters and the terminator, so 16 is enough.
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "[%H:%M:%S] ", &tm);
        RomEventLog()(stamp + text);
    }
    if (ok)
        ShowMessage(text, {}, MsgIcon::Information);
}

} // namespace dlv
