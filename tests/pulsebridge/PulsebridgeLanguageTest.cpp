// The link library's windows under the host's Chinese interface: the
// library's own string table takes the Chinese resource library of the
// program folder, as the host does; Russian stays without it.
#include "CPlbNetworkDlg.h"
#include "CPlbRecordDlg.h"
#include "Paths.h"
#include "Settings.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

TEST(PulsebridgeLanguage, TheWindowsSpeakChineseUnderTheChineseInterface) {
    static int argc = 1;
    static char name[] = "pulsebridge_language_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    namespace fs = std::filesystem;
    fs::create_directories(dlv::ProgramDir());
    fs::copy_file(DLV_CHS_LIB, dlv::JoinPath(dlv::ProgramDir(), "libDelvora32chs.so"),
                  fs::copy_options::overwrite_existing);
    dlv::WriteProfileInt("SectView", "CurLang", 936);
    CPlbNetworkDlg network;
    EXPECT_EQ(network.windowTitle().toStdString(), "网络选项");
    CPlbRecordDlg record;
    EXPECT_EQ(record.windowTitle().toStdString(), "GPR 文件记录选项");
    dlv::SetStringLookup(nullptr);
}
