#include "CLabSettingDlg.h"

#include "Codepage.h"
#include "FileFilter.h"
#include "StringTable.h"
#include "QtStringTable.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dlv {

namespace {


// Up to two trailing control characters (the line's CR and LF) go.
template <class S> void DropLineEnd(S &line) {
    for (int i = 0; i < 2 && !line.empty() && line.back() >= 1 && line.back() <= 31; ++i)
        line.pop_back();
}

// "code word": the entry "%d %s" when the code is 1 to 9.
bool ParseLine(const std::string &line, LabelSet &set, int count) {
    int code = 0;
    char word[256] = {};
    if (std::sscanf(line.c_str(), "%d %255s", &code, word) != 2 || code < 1 || code > 9)
        return false;
    set.entries.push_back(std::to_string(code) + " " + word);
    set.codes[size_t(count)] = code;
    return true;
}

// Lines of the file as UTF-8; utf16 false when no 16-bit line feed was found.
std::vector<std::string> SplitLines(const std::string &bytes, bool &utf16) {
    std::vector<std::string> lines;
    utf16 = false;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] == '\n' && bytes[i + 1] == 0) {
            utf16 = true;
            break;
        }
    if (utf16) {
        std::u16string line;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t u = char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
            line += u;
            if (u == u'\n') {
                DropLineEnd(line);
                lines.push_back(Utf16ToUtf8(line));
                line.clear();
            }
        }
        if (!line.empty()) {
            DropLineEnd(line);
            lines.push_back(Utf16ToUtf8(line));
        }
        return lines;
    }
    std::string line;
    for (char c : bytes) {
        line += c;
        if (c == '\n') {
            DropLineEnd(line);
            lines.push_back(AnsiToUtf8(line));
            line.clear();
        }
    }
    if (!line.empty()) {
        DropLineEnd(line);
        lines.push_back(AnsiToUtf8(line));
    }
    return lines;
}

} // namespace

bool ReadLabelSet(const std::string &path, LabelSet &set) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool utf16 = false;
    LabelSet read;
    for (const std::string &line : SplitLines(bytes, utf16)) {
        if (read.entries.size() >= 9)
            break;
        ParseLine(line, read, int(read.entries.size()));
    }
    set = std::move(read);
    return true;
}

CLabSettingDlg::CLabSettingDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(LoadQString(314));
    auto *v = new QVBoxLayout(this);
    m_pList = new QListWidget(this);
    m_pList->setObjectName("1389");
    v->addWidget(m_pList);
    auto *row = new QHBoxLayout;
    auto *open = new QPushButton(LoadQString(66716), this);
    open->setObjectName("1390");
    auto *save = new QPushButton(LoadQString(66717), this);
    save->setObjectName("1328");
    save->setEnabled(false); // the set is only read
    row->addWidget(open);
    row->addWidget(save);
    v->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    connect(open, &QPushButton::clicked, this, &CLabSettingDlg::OnOpen);
}

std::string CLabSettingDlg::Name(int i) const {
    if (i < 0 || i >= int(m_Entries.size()))
        return {};
    const std::string &e = m_Entries[size_t(i)];
    const size_t at = e.find(' ');
    return at == std::string::npos ? e : e.substr(at + 1);
}

bool CLabSettingDlg::Load(const std::string &path) {
    LabelSet set;
    m_nCodes.fill(0);
    if (!ReadLabelSet(path, set))
        return false; // the list keeps what it had
    m_Entries = std::move(set.entries);
    m_nCodes = set.codes;
    FillList();
    return true;
}

void CLabSettingDlg::FillList() {
    m_pList->clear();
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        auto *item = new QListWidgetItem(QString::fromStdString(m_Entries[i]), m_pList);
        item->setData(Qt::UserRole, m_nCodes[i]);
    }
    m_nEntryCount = m_pList->count();
}

void CLabSettingDlg::showEvent(QShowEvent *e) {
    FillList();
    QDialog::showEvent(e);
}

void CLabSettingDlg::OnOpen() {
    QFileDialog d(this, LoadQString(314), QString(), QString::fromStdString(DialogFilter(LoadString(51600))));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setFileMode(QFileDialog::ExistingFile);
    d.setDefaultSuffix("txt");
    if (!m_strFileName.empty())
        d.selectFile(QString::fromStdString(m_strFileName));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return;
    m_strFileName = d.selectedFiles().front().toStdString();
    Load(m_strFileName);
}

} // namespace dlv
