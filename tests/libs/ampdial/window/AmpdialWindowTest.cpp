// The gain setup window, with the library loaded by name as its host does.
#include "Ampdial.h"

#include "TestEnv.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace dlv::test;

namespace {

ShowAmpdialWindowFn g_show = nullptr;
CloseAmpdialWindowFn g_close = nullptr;
int g_applied = -1;
void Applied(int n) { g_applied = n; }

template <class T> std::string Raw(const T& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

void LoadLibrary() {
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string dir(exe);
    dir.resize(dir.rfind('/'));
    void* lib = dlopen((dir + "/libAmpdial.so").c_str(), RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    g_show = reinterpret_cast<ShowAmpdialWindowFn>(dlsym(lib, "ShowAmpdialWindow"));
    g_close = reinterpret_cast<CloseAmpdialWindowFn>(dlsym(lib, "CloseAmpdialWindow"));
    ASSERT_NE(g_show, nullptr);
    ASSERT_NE(g_close, nullptr);
}

QWidget* Window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Усиление сигнала"))
            return w;
    return nullptr;
}
QPushButton* Button(const char* name) { return Window()->findChild<QPushButton*>(QString::fromLatin1(name)); }

struct Host {
    std::vector<float> out;
    float max = -1;
    explicit Host(int n) : out(size_t(n), -1.0f) {}
    void Show(const float* gains, const float* trace) {
        ASSERT_NE(g_show(gains, out.data(), trace, int(out.size()), &max, &Applied, 1049), 0);
        QApplication::processEvents();
        ASSERT_NE(Window(), nullptr);
    }
};

class Ampdial : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibrary();
        g_applied = -1;
    }
};

// Picks path in the next file dialog.
void AnswerFileDialog(QTimer& timer, const QString& path) {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&timer, path, ticks = 0]() mutable {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A dialog that will not take the answer fails the test, not hangs it.
        if (d && ++ticks > 1500) {
            ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
            d->reject();
            timer.stop();
        } else if (d && ticks == 1) {
            // Typed into the name field, as a user does: a file that does not
            // exist yet cannot be selected in the list.
            if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(path);
            else
                d->selectFile(path);
            QMetaObject::invokeMethod(d, "accept");
        }
    });
    timer.start();
}

} // namespace

// Chinese (2052) takes the texts of the resource library beside the library;
// English has none here and keeps the built-in Russian ones, as 1049 does.
TEST_F(Ampdial, TheWindowSpeaksTheHostsLanguageWhereItsLibraryIsThere) {
    const struct {
        int language;
        const char *title, *apply;
    } cases[] = {{2052, "信号增益", "应用"}, {1033, "Усиление сигнала", "Применить"}, {1049, "Усиление сигнала", "Применить"}};
    for (const auto& c : cases) {
        std::vector<float> out(64);
        float max = 0;
        ASSERT_NE(g_show(nullptr, out.data(), nullptr, 64, &max, &Applied, c.language), 0);
        QApplication::processEvents();
        QWidget* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->findChild<QPushButton*>("apply"))
                w = top;
        ASSERT_NE(w, nullptr) << c.language;
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title)) << c.language;
        EXPECT_EQ(w->findChild<QPushButton*>("apply")->text(), QString::fromUtf8(c.apply)) << c.language;
        g_close();
        QApplication::processEvents();
    }
}

TEST_F(Ampdial, WithoutGainsOrTraceApplyHandsBackOnes) {
    Host h(64);
    h.Show(nullptr, nullptr);
    Button("apply")->click();
    EXPECT_EQ(g_applied, 64);
    EXPECT_EQ(h.out, std::vector<float>(64, 1.0f));
    EXPECT_EQ(h.max, 1.0f);
    QApplication::processEvents();
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(Ampdial, LinearAndExponentialLaws) {
    Host h(100);
    h.Show(nullptr, nullptr);
    Button("linear")->click();
    Button("apply")->click();
    for (int i : {0, 1, 49, 99})
        EXPECT_FLOAT_EQ(h.out[size_t(i)], float(i + 1));
    EXPECT_FLOAT_EQ(h.max, 100.0f);

    Host e(600);
    e.Show(nullptr, nullptr);
    Button("exponential")->click();
    Button("apply")->click();
    EXPECT_FLOAT_EQ(e.out[0], 1.0f);
    EXPECT_NEAR(e.out[500], 59.6f, 0.1f);
}

TEST_F(Ampdial, PreviewShowsTheTraceTimesTheGains) {
    // 455 samples: one sample per pixel row of the graph.
    const int n = 455;
    std::vector<float> trace(static_cast<size_t>(n), 1.0f), gains(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        gains[size_t(i)] = 1.0f + float(i) / (n - 1);
    Host h(n);
    h.Show(gains.data(), trace.data());
    QWidget* graph = Window()->findChild<QWidget*>(QStringLiteral("ampdialGraph"));
    const QImage img = graph->grab().toImage();
    // shown = gains, at most 2: x = (g / 2 + 1) * 150.
    for (int i : {40, 220, 430}) {
        SCOPED_TRACE(i);
        const int x = int((gains[size_t(i)] / 2 + 1) * 150);
        EXPECT_EQ(img.pixelColor(x, i), QColor(10, 100, 255));
        EXPECT_EQ(img.pixelColor(x - 12, i), QColor(220, 238, 255));
    }
    g_close();
    QApplication::processEvents();
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(g_applied, -1); // closing is a cancel
    EXPECT_EQ(h.out[0], -1.0f);
}

TEST_F(Ampdial, UserPointDraggedRightRaisesTheGainsThere) {
    const int n = 455;
    Host h(n);
    h.Show(nullptr, nullptr);
    QWidget* w = Window();
    // A point at the middle of the graph, on the 0 dB curve (just inside
    // the area where points are set).
    const QPoint at(14, 14 + 227);
    QTest::mouseClick(w, Qt::RightButton, {}, at);
    QTest::mouseMove(w, at);
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    // 45 dB is half of the graph's width.
    const QPoint to(13 + 150, at.y());
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    Button("apply")->click();
    ASSERT_EQ(g_applied, n);
    const int s = 227 * n / 455;
    EXPECT_NEAR(h.out[size_t(s)], std::pow(10.0f, 45.0f / 20), 0.5f);
    // From 0 dB at the top to the point, then on to the bottom's old value (0 dB).
    EXPECT_NEAR(h.out[size_t(s / 2)], std::pow(10.0f, 22.5f / 20), 0.5f);
    EXPECT_NEAR(h.out[0], 1.0f, 1e-4f);
    EXPECT_NEAR(h.out[size_t(n - 1)], 1.0f, 1e-4f);
}

TEST_F(Ampdial, OpenRepeatsTheLastFactorAndSaveAppendsTheExtension) {
    WriteBytes(TestPath("short.ad"), Raw(int32_t(2)) + Raw(3.0f) + Raw(7.0f));
    Host h(5);
    h.Show(nullptr, nullptr);
    {
        QTimer t;
        AnswerFileDialog(t, QString::fromStdString(TestPath("short.ad")));
        Button("open")->click();
    }
    {
        QTimer t;
        AnswerFileDialog(t, QString::fromStdString(TestPath("saved.AD")));
        Button("save")->click();
    }
    std::string expected = Raw(int32_t(5)) + Raw(3.0f);
    for (int i = 0; i < 4; ++i)
        expected += Raw(7.0f);
    EXPECT_EQ(ReadBytes(TestPath("saved.AD.ad")), expected);
    // A crafted file changes nothing.
    WriteBytes(TestPath("bad.ad"), Raw(int32_t(9)) + Raw(1.0f));
    {
        QTimer t;
        AnswerFileDialog(t, QString::fromStdString(TestPath("bad.ad")));
        Button("open")->click();
    }
    Button("apply")->click();
    EXPECT_EQ(h.out, (std::vector<float>{3, 7, 7, 7, 7}));
    EXPECT_EQ(h.max, 7.0f);
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
