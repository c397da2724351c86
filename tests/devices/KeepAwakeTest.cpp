// The keep-awake request over a private session bus, against a screen saver
// service of our own in another process. The process's bus is chosen before
// anything touches D-Bus, so these tests have a binary of their own.
#include "KeepAwake.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace dlv;
using namespace dlv::test;

namespace {

QProcess *g_bus = nullptr;
QProcess *g_saver = nullptr;
QString g_log;
// Why there is no bus with the service: a machine without dbus-daemon (which
// packages.txt installs), a bus or a service that does not come up is a failure.
std::string g_noBus;
bool g_haveDaemon = false;

#define NEED_SAVER()                                                                                                   \
    do {                                                                                                               \
        if (!g_haveDaemon)                                                                                             \
            FAIL() << "no dbus-daemon for a private session bus (packages.txt installs it)";                           \
        ASSERT_NE(g_saver, nullptr) << g_noBus;                                                                        \
    } while (0)

QStringList LogLines() {
    QFile f(g_log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(KeepAwakeBus, InhibitsTheScreenSaverAndLetsGo) {
    NEED_SAVER();
    {
        auto keeper = MakeKeepAwake();
        EXPECT_TRUE(keeper->Hold("Эмуляция георадара"));
        EXPECT_EQ(LogLines(), (QStringList{"ready", "inhibit app Эмуляция георадара 41"}));
        keeper->Release();
        keeper->Release(); // nothing more to let go
        EXPECT_EQ(LogLines().mid(2), QStringList{"uninhibit 41"});
        // Held again, and a keeper that goes away lets go by itself.
        EXPECT_TRUE(keeper->Hold("again"));
    }
    EXPECT_EQ(LogLines().mid(3), (QStringList{"inhibit app again 42", "uninhibit 42"}));
}

TEST(KeepAwakeBus, AHoldReplacesTheLastOne) {
    NEED_SAVER();
    const int before = int(LogLines().size());
    auto keeper = MakeKeepAwake();
    EXPECT_TRUE(keeper->Hold("one"));
    EXPECT_TRUE(keeper->Hold("two"));
    keeper.reset();
    const QStringList got = LogLines().mid(before);
    ASSERT_EQ(got.size(), 4) << got.join(';').toStdString();
    // The cookies go on from what earlier tests in this process took.
    const QString one = got[0].section(' ', -1), two = got[2].section(' ', -1);
    EXPECT_NE(one, two);
    EXPECT_EQ(got, (QStringList{"inhibit app one " + one, "uninhibit " + one, "inhibit app two " + two,
                                "uninhibit " + two}));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // No system bus: logind's lock is not what these tests look at.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    QProcess bus, saver;
    // Listing the tests needs no bus.
    g_haveDaemon = !daemon.isEmpty();
    g_noBus = "the private session bus did not start";
    if (!daemon.isEmpty() && !::testing::GTEST_FLAG(list_tests)) {
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        QString address;
        // Deadlines that only catch a hang.
        if (bus.waitForStarted(60000) && bus.waitForReadyRead(60000))
            address = QString::fromUtf8(bus.readLine()).trimmed();
        if (!address.isEmpty()) {
            g_noBus = "the screen saver service did not come up on the private bus";
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
            // In the process's own folder: ctest runs each test in a process of its own, side by side.
            g_log = QString::fromStdString(TestPath("saver.log"));
            QFile::remove(g_log);
            saver.start(FAKE_SCREENSAVER, {g_log});
            for (int i = 0; i < 1200 && LogLines().isEmpty() && saver.state() != QProcess::NotRunning; ++i)
                QThread::msleep(50);
            if (!LogLines().isEmpty()) {
                g_bus = &bus;
                g_saver = &saver;
            }
        }
    }
    const int rc = RUN_ALL_TESTS();
    for (QProcess *p : {&saver, &bus})
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    if (!g_log.isEmpty())
        QFile::remove(g_log);
    return rc;
}
