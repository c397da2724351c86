// Shows the antenna-unit memory dialog after a writing into the radar
// model's unit memory on a pseudo-terminal ("flush", the default), the
// antenna parameters dialog ("antpar") or the control-unit memory dialog
// ("unit"), for looking at them (shot.sh); "progress": the unit keeps the
// answer to its second block back for a while, so the progress window shows. Not a test.
#include "AntPar.h"
#include "FileAsk.h"
#include "FlushROMDlg.h"
#include "MessageSink.h"
#include "ModelOnCom1.h"
#include "Paths.h"
#include "RadarModel.h"
#include "RecordMUROM.h"
#include "Settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <fstream>

using namespace dlv;
using namespace dlv::test;

namespace {

struct YesSink : IMessageSink {
    MsgAnswer Show(const std::string &, const std::string &, MsgIcon, MsgButtons b) override {
        return b == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
};

struct FixedAsker : IFileAsker {
    std::string path;
    std::string Ask(const FileAsk &) override { return path; }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const std::string what = argc > 1 ? argv[1] : "flush";
    RadarEmulator emu;
    RadarModel model{emu};
    model.unitId.antennaSerial = 555;
    model.unitId.memoryKind = 1;
    model.unitId.adcBits = 14;
    model.unitId.created = 133541076300000000LL;
    model.unitId.written = 134074085500000000LL;
    PutModelOnCom1(emu);
    std::ofstream(JoinPath(ProgramDir(), "Master.ini")) << "RomRecording=Enable\n";
    const std::string image = JoinPath(ProgramDir(), "demo.bin");
    {
        std::ofstream out(image, std::ios::binary);
        for (int i = 0; i < 200; ++i)
            out.put(char(i * 5 + 1));
    }
    FixedAsker asker;
    asker.path = image;
    SetFileAsker(&asker);
    YesSink yes;
    CRadarDev dev;
    dev.Open();
    dev.LoadAllAntennas();
    if (what == "antpar") {
        CAntPar d(nullptr, &dev, AntParWheel{});
        d.show();
        return app.exec();
    }
    if (what == "unit") {
        CRecordMUROM d(nullptr);
        d.m_pDevice = &dev;
        d.show();
        return app.exec();
    }
    if (what == "progress") {
        UnitMemory::Faults f;
        f.dropBlockAt = 128;
        f.dropBlockTimes = 1;
        model.memory.SetFaults(f);
    }
    CFlushROMDlg d(nullptr, &dev, 12, 7, "АБ-7", false);
    d.show();
    // Load, change two parameters and write, once the window is up.
    QTimer::singleShot(300, [&] {
        SetMessageSink(&yes);
        qobject_cast<QPushButton *>(d.Control(1177))->click();
        qobject_cast<QLineEdit *>(d.Control(1035))->setText("60");
        qobject_cast<QLineEdit *>(d.Control(1037))->setText("9");
        qobject_cast<QLineEdit *>(d.Control(1044))->setText("512");
        qobject_cast<QPushButton *>(d.Control(1178))->click();
    });
    return app.exec();
}
