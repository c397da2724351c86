// Parameter sets in the running program while the radar model records:
// saved with command 32875, loaded with command 32772 and with button 1244.
// Runs under Xvfb: the fast display needs an OpenGL context.
#include "ScanWindowFixture.h"

#include "CScanParDlg.h"
#include "CSelectMediaDlg.h"
#include "IniFile.h"
#include "ParameterSets.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QLineEdit>
#include <QListWidget>
#include <QCheckBox>
#include <QSpinBox>

using namespace dlv;
using namespace dlv::test;

namespace {

class ScanSets : public ScanWindow {
protected:
    // A command-9 request for samples at pdt after the first `from` requests.
    bool RequestedSince(size_t from, int samples, int pdt) {
        const auto all = emu.Requests();
        for (size_t i = from; i < all.size(); ++i) {
            const EmuRequest &r = all[i];
            if (r.command == 9 && r.payload.size() > 13 && (r.payload[11] | r.payload[13] << 8) == samples &&
                r.payload[2] == pdt)
                return true;
        }
        return false;
    }
    // Saves the window's values as a new set named name (32875).
    void SaveAs(CScanDlg *w, const QString &name) {
        OnNextDialog<CSelectMediaDlg>([name](CSelectMediaDlg *d) {
            d->m_pName->setText(name);
            QTest::mouseClick(d->m_pNew, Qt::LeftButton);
        });
        w->Command(scancmd::kWriteParameterSet)->trigger();
    }
    static int SetSamples(int index) {
        return ReadParameterSet(IniFile(ParameterSetFilePath()), index).nSample;
    }
    std::vector<std::string> Recordings() {
        std::vector<std::string> out;
        for (const std::string &f : ListDir(TestPath("rec")))
            if (f.size() > 5 && f.substr(f.size() - 5) == ".gpr2")
                out.push_back(TestPath("rec") + "/" + f);
        return out;
    }
};

} // namespace

// The operator saves "Песок", changes samples and range, saves "Глина",
// records, and switches between the two sets: each set reaches the radar,
// the fast display and a file of its own.
TEST_F(ScanSets, SetsSwitchTheRadarTheDisplayAndTheFileWhileRecording) {
    ScanSet("ContStor", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    SaveAs(w, QString::fromUtf8("Песок"));
    ASSERT_EQ(SetSamples(0), 256);
    OnNextDialog<CScanParDlg>([](CScanParDlg *d) {
        d->m_pSamples->setValue(384);
        d->m_pSweep->setValue(2 * d->m_nRangeCode * 3); // two blocks of 256 at PDT 3
    });
    Key(w, Qt::Key_P);
    ASSERT_TRUE(Pump([&] { return RequestedSince(0, 384, 3); }));
    SaveAs(w, QString::fromUtf8("Глина"));
    ASSERT_EQ(SetSamples(1), 384);
    EXPECT_EQ(ReadParameterSet(IniFile(ParameterSetFilePath()), 1).pdt, 3);

    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 50; }));
    EXPECT_FALSE(w->m_pSetButton->isVisible()) << "no set in force yet";

    // "Песок" through the window's command, to be applied from now on.
    size_t from = emu.Requests().size();
    OnNextDialog<CSelectMediaDlg>([](CSelectMediaDlg *d) {
        EXPECT_EQ(d->m_pList->count(), 2);
        d->m_pList->setCurrentRow(0);
        d->m_pApply->setChecked(true);
        Shot("sets-dialog");
    });
    w->Command(scancmd::kParameterSets)->trigger();
    ASSERT_TRUE(Pump([&] { return RequestedSince(from, 256, 1); })) << "the radar never got Песок";
    ASSERT_TRUE(Pump([&] { return w->Display()->ImageRows() == 256; })) << "the display kept its rows";
    EXPECT_TRUE(w->Engine().Recording()) << "the recording goes on";
    EXPECT_TRUE(w->m_pSetButton->isVisible());
    EXPECT_FALSE(w->m_pParams->isVisible());
    std::string want = LoadString(51560);
    want.replace(want.find("%s"), 2, "Песок");
    EXPECT_EQ(w->m_pSetName->text().toStdString(), want);
    EXPECT_EQ(GetProfileInt("Scanner Init", "ApplaySetting", 0), 1);
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 50; }));

    // "Глина" through button 1244.
    from = emu.Requests().size();
    OnNextDialog<CSelectMediaDlg>([](CSelectMediaDlg *d) {
        EXPECT_EQ(d->m_pList->currentRow(), 0) << "the set in force is preselected";
        d->m_pList->setCurrentRow(1);
    });
    QTest::mouseClick(w->m_pSetButton, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return RequestedSince(from, 384, 3); })) << "the radar never got Глина";
    ASSERT_TRUE(Pump([&] { return w->Display()->ImageRows() == 384; }));
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 50 && w->Engine().Recording(); }));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());

    const std::vector<std::string> files = Recordings();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(HoldsModelTraces(files[0], 384));
    EXPECT_TRUE(HoldsModelTraces(files[1], 256));
    EXPECT_TRUE(HoldsModelTraces(files[2], 384));
}

// Cancel in the chooser leaves the set layout.
TEST_F(ScanSets, CancelInTheChooserEndsTheSetLayout) {
    ScanSet("ApplaySetting", 1);
    WriteProfileInt("SectView", "IronSeek", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->m_pSetButton->isVisible());
    OnNextDialog<CSelectMediaDlg>([](CSelectMediaDlg *) {}, false);
    QTest::mouseClick(w->m_pSetButton, Qt::LeftButton);
    EXPECT_FALSE(w->m_pSetButton->isVisible());
    EXPECT_TRUE(w->m_pParams->isVisible());
    EXPECT_EQ(GetProfileInt("Scanner Init", "ApplaySetting", 1), 0);
    EXPECT_EQ(GetProfileInt("SectView", "IronSeek", 1), 0);
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
