// Shows the radar test dialog after its checks against the radar model on a
// pseudo-terminal, or the detection window during a search, for looking at
// them (shot.sh). Not a test.
#include "CABDetection.h"
#include "CDevTesting.h"
#include "ModelOnCom1.h"
#include "RadarModel.h"
#include "RadarTestCatalogue.h"
#include "Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <cstring>

using namespace dlv;
using namespace dlv::test;

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    RadarEmulator emu;
    RadarModel model{emu};
    model.channelCount = 3;
    model.namePerChannel = true;
    model.unitId.unitKind = 1;
    model.unitId.adcBits = 16;
    model.unitId.traceLength = 200;
    model.unitId.selfTest = 0x80;
    PutModelOnCom1(emu);
    CRadarTestCatalogue::SetRateSeconds(2);
    if (argc > 1 && std::strcmp(argv[1], "detect") == 0) {
        CABDetection d(nullptr, nullptr);
        d.SetBlockCount(1, 3);
        d.SetChannelText("АБ-100", 1);
        d.SetBlockCount(2, 3);
        return app.exec();
    }
    CDevTesting d;
    d.show();
    qobject_cast<QCheckBox *>(d.Control(1337))->setChecked(true);
    // Control unit, then antenna units, then the rate, each once the last has ended.
    const int order[] = {1333, 1269, 1274};
    auto next = std::make_shared<int>(0);
    auto *t = new QTimer(&d);
    QObject::connect(t, &QTimer::timeout, [&d, next, order, t] {
        if (d.Running() != 0)
            return;
        if (*next == 3) {
            t->stop();
            return;
        }
        qobject_cast<QPushButton *>(d.Control(order[(*next)++]))->click();
    });
    t->start(200);
    return app.exec();
}
