// The parameter set chooser offscreen: what it lists and preselects, and
// what its edit buttons leave in "Delvora32Set.ini".
#include "CSelectMediaDlg.h"
#include "IniFile.h"
#include "ParameterSets.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace dlv;

namespace {

// Section -> its keys and values, for the whole file.
using FileMap = std::map<std::string, std::map<std::string, std::string>>;

FileMap ReadFileMap() {
    const IniFile ini(ParameterSetFilePath());
    FileMap m;
    for (const std::string &s : ini.Sections())
        for (const std::string &k : ini.Keys(s))
            m[s][k] = ini.GetString(s, k, "");
    return m;
}

// Sets A, B, C; B with a value key of its own.
void WriteThreeSets() {
    const std::string path = ParameterSetFilePath();
    ASSERT_EQ(CopyParameterSet(path, -1, 0, "A"), 0);
    ASSERT_EQ(CopyParameterSet(path, -1, 1, "B"), 0);
    ASSERT_EQ(CopyParameterSet(path, -1, 2, "C"), 0);
    ParameterSet b;
    b.nSample = 384;
    ASSERT_EQ(WriteParameterSet(path, 1, b), 0);
}

QStringList Entries(const CSelectMediaDlg &d) {
    QStringList out;
    for (int i = 0; i < d.m_pList->count(); ++i)
        out << d.m_pList->item(i)->text();
    return out;
}

} // namespace

TEST(SetDialog, EmptyFileListsOneEntryNew) {
    CSelectMediaDlg d;
    d.OnInitDialog();
    EXPECT_EQ(Entries(d), QStringList{QString::fromStdString(LoadString(51594))});
    EXPECT_EQ(d.m_pList->currentRow(), 0);
    EXPECT_EQ(d.m_nCount, 1);
    EXPECT_FALSE(d.m_pNew->isVisibleTo(&d)) << "edit controls only in edit mode";
    EXPECT_TRUE(d.m_pApply->isVisibleTo(&d));
}

TEST(SetDialog, CurrentSetIsPreselectedByItsExactName) {
    WriteThreeSets();
    for (auto [current, row] : {std::pair{"B", 1}, {"b", 0}, {"", 0}}) {
        CSelectMediaDlg d;
        d.m_strSetName = current;
        d.OnInitDialog();
        EXPECT_EQ(Entries(d), (QStringList{"A", "B", "C"}));
        EXPECT_EQ(d.m_pList->currentRow(), row) << current;
    }
}

// The edit buttons, one after another, and the file after each.
TEST(SetDialog, EditButtonsLeaveTheSectionsOfTheTable) {
    WriteThreeSets();
    CSelectMediaDlg d;
    d.m_bEditMode = true;
    d.m_strSetName = "B";
    d.OnInitDialog();
    EXPECT_TRUE(d.m_pNew->isVisibleTo(&d));
    EXPECT_FALSE(d.m_pApply->isVisibleTo(&d));
    EXPECT_EQ(d.m_pName->text(), "B");

    struct Step {
        const char *what;
        int select;        // row clicked first
        const char *name;  // typed into the edit, null: left
        QPushButton *CSelectMediaDlg::*button;
        QStringList list;
        std::map<std::string, std::string> names; // section -> SetName; sections not named are absent
    };
    const Step steps[] = {
        {"D as a copy of B", 1, "D", &CSelectMediaDlg::m_pNew, {"A", "B", "C", "D"},
         {{"Setting000", "A"}, {"Setting001", "B"}, {"Setting002", "C"}, {"Setting003", "D"}}},
        {"C renamed E", 2, "E", &CSelectMediaDlg::m_pRename, {"A", "B", "E", "D"},
         {{"Setting000", "A"}, {"Setting001", "B"}, {"Setting002", "E"}, {"Setting003", "D"}}},
        {"A deleted", 0, nullptr, &CSelectMediaDlg::m_pDelete, {"B", "E", "D"},
         {{"Setting000", "B"}, {"Setting001", "E"}, {"Setting002", "D"}}},
    };
    for (const Step &s : steps) {
        d.m_pList->setCurrentRow(s.select);
        if (s.name)
            d.m_pName->setText(s.name);
        (d.*s.button)->click();
        EXPECT_EQ(Entries(d), s.list) << s.what;
        const FileMap file = ReadFileMap();
        std::map<std::string, std::string> names;
        for (const auto &[section, keys] : file)
            names[section] = keys.count("SetName") ? keys.at("SetName") : "";
        EXPECT_EQ(names, s.names) << s.what;
    }
    // D began as a copy of B: every key of B, only its name its own; after
    // the delete B stands at 000 and D at 002.
    const FileMap file = ReadFileMap();
    auto b = file.at("Setting000"), dd = file.at("Setting002");
    EXPECT_EQ(b.at("NSample"), "384");
    EXPECT_EQ(dd.at("SetName"), "D");
    dd.erase("SetName");
    b.erase("SetName");
    EXPECT_EQ(dd, b);
    EXPECT_EQ(d.m_pList->currentRow(), 0) << "the first entry after a delete";
    EXPECT_EQ(d.m_pName->text(), "B");
}

// The first set of an empty file is listed next time: "Новое" takes the
// place of the entry "New".
TEST(SetDialog, FirstSetOfAnEmptyFileIsListedAgain) {
    {
        CSelectMediaDlg d;
        d.m_bEditMode = true;
        d.OnInitDialog();
        d.m_pName->setText(QString::fromUtf8("Песок"));
        d.m_pNew->click();
        EXPECT_EQ(Entries(d), QStringList{QString::fromUtf8("Песок")});
        d.accept();
        EXPECT_EQ(d.m_nSel, 0);
    }
    CSelectMediaDlg again;
    again.OnInitDialog();
    EXPECT_EQ(Entries(again), QStringList{QString::fromUtf8("Песок")});
}

TEST(SetDialog, RefusedWriteIsToldAndTheListKeepsItsChange) {
    WriteThreeSets();
    CSelectMediaDlg d;
    d.m_bEditMode = true;
    d.OnInitDialog();
    const std::string path = ParameterSetFilePath();
    std::filesystem::remove(path);
    std::filesystem::create_directories(path); // a folder where the file should be
    d.m_pName->setText("D");
    test::Messages().Clear();
    d.m_pNew->click();
    EXPECT_EQ(Entries(d), (QStringList{"A", "B", "C", "D"}));
    ASSERT_EQ(test::Messages().messages.size(), 1u);
    const test::RecordedMessage &m = test::Messages().messages[0];
    EXPECT_EQ(m.caption, "Error writing ini-file");
    EXPECT_EQ(m.icon, MsgIcon::Information);
    EXPECT_EQ(m.text.rfind(path + " ", 0), 0u) << m.text;
    EXPECT_GT(m.text.size(), path.size() + 1) << "the system's text follows the path";
}

TEST(SetDialog, OkHandsBackTheSelectionAndTheApplySwitch) {
    WriteThreeSets();
    CSelectMediaDlg d;
    d.m_bApply = false;
    d.OnInitDialog();
    d.m_pList->setCurrentRow(2);
    d.m_pApply->setChecked(true);
    d.accept();
    EXPECT_EQ(d.m_nSel, 2);
    EXPECT_TRUE(d.m_bApply);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}
