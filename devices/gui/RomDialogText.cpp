#include "RomDialogText.h"

#include "FileAsk.h"
#include "MessageSink.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <sys/stat.h>

#include <ctime>
#include <fstream>

namespace dlv {

namespace {
constexpr unsigned kIdsFirstUnitType = 65901, kIdsEnable = 65925, kIdsDisable = 65926, kIdsTime = 51483;
constexpr unsigned kIdsFilter = 65929, kIdsWarning = 51486;
} // namespace

QString Q(unsigned id) { return QString::fromStdString(LoadString(id)); }

QLineEdit *OldField(QWidget *parent, int id) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    return e;
}

void Text(QWidget *dlg, int id, const std::string &text) {
    if (auto *e = dlg->findChild<QLineEdit *>(QString::number(id)))
        e->setText(QString::fromStdString(text));
}

std::string UnitTypeName(int type, int count) {
    return type >= 0 && type < count ? LoadString(kIdsFirstUnitType + unsigned(type)) : LoadString(kIdsNone);
}

QComboBox *UnitTypeCombo(QWidget *parent, int count, bool reversed) {
    auto *c = new QComboBox(parent);
    c->setObjectName("1181");
    for (int i = 0; i < count; ++i) {
        const int type = reversed ? count - 1 - i : i;
        c->addItem(QString::fromStdString(UnitTypeName(type, count)), type);
    }
    return c;
}

std::string RomTypeName(int kind) {
    return kind == 0 ? "AMD" : kind == 1 ? "Atmel" : LoadString(kIdsNone);
}

QString OnOff(bool on) { return Q(on ? kIdsEnable : kIdsDisable); }

std::string TimeText(FileTime local) {
    const std::time_t t = std::time_t((local - kFileTimeUnixEpoch) / 10000000);
    std::tm tm{};
    ::gmtime_r(&t, &tm); // the ticks are local time already
    return StrFormat(LoadString(kIdsTime).c_str(), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

bool ReadCodeFile(const std::string &path, std::vector<uint8_t> *data, FileTime *localTime) {
    data->clear();
    *localTime = 0;
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    if (!in || ::stat(path.c_str(), &st) != 0 || st.st_size <= 0)
        return false;
    std::vector<uint8_t> bytes(std::size_t(st.st_size));
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    if (in.gcount() != std::streamsize(bytes.size()))
        return false;
    std::tm tm{};
    const std::time_t mtime = st.st_mtim.tv_sec;
    ::localtime_r(&mtime, &tm);
    *localTime = kFileTimeUnixEpoch + (int64_t(mtime) + tm.tm_gmtoff) * 10000000 + st.st_mtim.tv_nsec / 100;
    *data = std::move(bytes);
    return true;
}

std::string AskCodeFile(const std::string &stored) {
    FileAsk ask;
    ask.filter = LoadString(kIdsFilter);
    ask.defExt = "bin";
    ask.folder = stored.empty() ? std::string() : ChosenFolder(stored);
    ask.proposal = stored;
    return AskFilePath(ask);
}

bool AskRomWrite() {
    return ShowMessage(LoadString(kIdsWarning), {}, MsgIcon::Error, MsgButtons::YesNo) == MsgAnswer::Yes;
}

} // namespace dlv
