// The processing unit's copy dialog in the program: Service 239 through its
// action, against the unit emulator behind the transport stand-in. Downloads
// all with conversion, uploads one, deletes one, and a Cancel in the middle
// of a file.
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "ProcessingUnitFilesCopyDlg.h"
#include "PuLine.h"
#include "ServiceCommand.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

constexpr int kHang = 60000;

// The trace count grows with the seed, 20 for seed 0 and 24 for seed 4, so a file that ends up
// under the wrong name shows in the header check as well as in its samples.
std::vector<uint8_t> Profile(int seed, bool dat) {
    return ProfileFile(seed, 20 + seed, 64, dat);
}

class PuDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peer.Ok())
            GTEST_SKIP() << "no UDP socket on 127.0.0.1";
        InstallFerrylib(FERRYLIB);
        StoreTransportKind(peer.Port());
        folder = TestPath("dest");
        fs::create_directories(folder);
        // The port and the folder are stored before StartApp, so they are in place when the
        // application starts.
        WriteProfileString("VedIzevo Init", "PUFolderUsed", folder);
        for (int i = 0; i < 3; ++i)
            unit.Put(PuEmulator::Field("D" + std::to_string(i) + ".DAT"), Profile(i, true));
        for (int i = 3; i < 5; ++i)
            unit.Put(PuEmulator::Field("G" + std::to_string(i) + ".GPR"), Profile(i, false));
        ASSERT_TRUE(StartApp(app));
    }
    void RunDialog(const std::function<void(CProcessingUnitFilesCopyDlg *)> &drive) {
        RunServiceCommand<CProcessingUnitFilesCopyDlg>(app, 239, drive);
    }
    // A missing button ends only this helper, because ASSERT_NE returns from the function it
    // stands in; the caller goes on.
    static void Click(CProcessingUnitFilesCopyDlg *d, const char *id) {
        auto *b = d->findChild<QPushButton *>(id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    // Keeps the event loop running while it polls Busy, and gives false if the transfer is still
    // going after kHang milliseconds.
    static bool WaitIdle(CProcessingUnitFilesCopyDlg *d) {
        return QTest::qWaitFor([d] { return !d->Busy(); }, kHang);
    }
    static QListWidget *List(CProcessingUnitFilesCopyDlg *d, const char *id) {
        return d->findChild<QListWidget *>(id);
    }

    // Order matters: unit needs peer when it is built and clears its handler there when it is
    // destroyed, so peer has to come first.
    FerryPeer peer;
    PuEmulator unit{peer};
    CDelvora32App app;
    std::string folder;
};

} // namespace

TEST_F(PuDialog, DownloadAllUploadOneDeleteOne) {
    RunDialog([&](CProcessingUnitFilesCopyDlg *d) {
        ASSERT_EQ(List(d, "1301")->count(), 5);
        unit.failReads = 4; // goes on without a message
        Click(d, "1306");
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"D0.gpr", "D1.gpr", "D2.gpr", "G3.GPR", "G4.GPR"}));
        EXPECT_EQ(List(d, "1302")->count(), 5) << "the computer list is refilled";

        // One back to the unit, under a new name.
        fs::copy_file(JoinPath(folder, "D1.gpr"), JoinPath(folder, "back.gpr"));
        d->OpenPath(folder);
        QListWidget *pc = List(d, "1302");
        // Sets the state of each row, so whatever was selected before is dropped and only back.gpr
        // goes up.
        for (int i = 0; i < pc->count(); ++i)
            pc->item(i)->setSelected(pc->item(i)->text().startsWith("back"));
        Click(d, "1303");
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_EQ(List(d, "1301")->count(), 6);

        // And one deleted there.
        QListWidget *ul = List(d, "1301");
        for (int i = 0; i < ul->count(); ++i)
            ul->item(i)->setSelected(ul->item(i)->text().startsWith("G4.GPR"));
        Click(d, "1307");
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_EQ(List(d, "1301")->count(), 5);
    });
    const auto files = unit.Files();
    // The upload keeps the lower case of the local name, so this field is spelled out: Field would
    // turn it into upper case and find nothing.
    EXPECT_TRUE(files.count("back    gpr "));
    EXPECT_FALSE(files.count(PuEmulator::Field("G4.GPR")));
    const std::string back = ReadBytes(JoinPath(folder, "back.gpr"));
    EXPECT_EQ(files.at("back    gpr "), std::vector<uint8_t>(back.begin(), back.end()));
    // Each download opens in the profile window with the unit's samples.
    for (int i = 0; i < 5; ++i) {
        const std::string name = (i < 3 ? "D" : "G") + std::to_string(i) + (i < 3 ? ".gpr" : ".GPR");
        CDelvora32Doc *doc = app.OpenDocumentFile(JoinPath(folder, name));
        ASSERT_NE(doc, nullptr) << name;
        CF4Profile &p = doc->m_profile;
        ASSERT_EQ(p.m_header.nTraces, 20 + i) << name;
        for (int t = 0; t < 20 + i; ++t)
            for (int s = 0; s < 64; ++s)
                ASSERT_EQ(p.GetSample(t, s), ProfileSample(i, t, s)) << name;
    }
    EXPECT_EQ(GetProfileString("VedIzevo Init", "PUFolderUsed", ""), folder);
    // None of the messages may speak of an error, although four reads failed on the way.
    for (auto &m : Messages().messages)
        EXPECT_EQ(m.text.find("Ошибка"), std::string::npos) << m.text;
}

TEST_F(PuDialog, CancelInTheMiddleOfAFileLeavesNoPartOnEitherSide) {
    // Forty blocks, numbered 0 to 39, so block 10 falls well inside the file.
    unit.Put(PuEmulator::Field("BIG.BIN"), std::vector<uint8_t>(40 * 512, 3));
    CProcessingUnitFilesCopyDlg *dialog = nullptr;
    // Runs on the peer's thread before block 10 is answered. The blocking queued call hands the
    // click to the button's thread and waits for it, so Cancel has been handled before the block's
    // data goes out.
    unit.onRead = [&](uint32_t block) {
        if (block == 10 && dialog)
            QMetaObject::invokeMethod(dialog->Progress()->CancelButton(), "click", Qt::BlockingQueuedConnection);
    };
    RunDialog([&](CProcessingUnitFilesCopyDlg *d) {
        QListWidget *ul = List(d, "1301");
        for (int i = 0; i < ul->count(); ++i)
            ul->item(i)->setSelected(ul->item(i)->text().startsWith("BIG"));
        dialog = d;
        Click(d, "1305");
        ASSERT_TRUE(WaitIdle(d));
        dialog = nullptr;
    });
    EXPECT_TRUE(ListDir(folder).empty());
    EXPECT_TRUE(Messages().Contains("Копирование прервано пользователем"));
    // The five files from SetUp and BIG.BIN: cancelling a download takes nothing from the unit.
    EXPECT_EQ(unit.Files().size(), 6u);
}

int main(int argc, char **argv) {
    // Has to be set before QApplication is built, which picks its platform plugin then; a value
    // given from outside is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
