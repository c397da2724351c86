#pragma once
// The running program for the block window tests: a grid of twelve parallel
// lines with one point reflector under the middle lines, small panels so the
// page fits the window, and what the tests look at in a grabbed image.
#include "Delvora32App.h"
#include "Delvora32Doc3d.h"
#include "Delvora32View3d.h"
#include "GridProfiles.h"
#include "MainFrame.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QAction>
#include <QPushButton>
#include <QApplication>
#include <QMdiArea>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace dlv;
using dlv::test::Messages;
using dlv::test::TestDir;
using dlv::test::TestPath;

namespace {

constexpr int kLines = 12, kTraces = 41, kSamples = 128;
constexpr int kRefLine = 6, kRefTrace = 24, kRefDepth = 60;
constexpr int kStep = 50, kSpacing = 250;

CDelvora32App::Options TestOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// step: the trace step of the lines in mm.
[[maybe_unused]] std::vector<std::string> Grid(int step = kStep) {
    test::GridLine g;
    g.traces = kTraces;
    g.samples = kSamples;
    g.step = step;
    return test::WriteGrid(TestDir(), kLines, g, kSpacing, test::PointReflector(kRefLine, kRefTrace, kRefDepth, 1));
}

// Runs a command of the main frame as its menu does, once it is there and enabled.
void RunCommand(CDelvora32App& app, unsigned id) {
    QAction* a = app.MainFrame()->Command(id);
    ASSERT_NE(a, nullptr) << id;
    app.MainFrame()->UpdateCommands();
    ASSERT_TRUE(a->isEnabled()) << id;
    a->trigger();
}

// The running program with small panels, so the page fits the window.
struct Program {
    Program() {
        WriteProfileInt("ProfSection", "Ddy", kSpacing); // the blocks' slice step
        WriteProfileInt("Sect3DView", "WidthProf", 320);
        WriteProfileInt("Sect3DView", "DepthProf", 240);
        WriteProfileInt("Sect3DView", "HeightProf", 160);
        EXPECT_TRUE(app.InitInstance({}, TestOptions()));
        app.MainFrame()->resize(1600, 1200);
    }
    ~Program() {
        for (auto& e : app.Documents())
            e->Document()->SetModifiedFlag(false);
        CDelvora32Doc3d::s_askProfiles = nullptr;
        CDelvora32Doc3d::s_askSavePath = nullptr;
    }
    void Run(unsigned id) { RunCommand(app, id); }
    CDelvora32View3d* View() {
        DocEntry* e = app.ActiveEntry();
        if (!e || !e->frame)
            return nullptr;
        e->frame->showMaximized();
        return dynamic_cast<CDelvora32View3d*>(e->frame->widget());
    }
    CDelvora32App app;
};

[[maybe_unused]] QImage Grab(CDelvora32View3d* v) {
    QApplication::processEvents();
    return v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The device point of a logical point of the page.
[[maybe_unused]] QPoint Device(CDelvora32View3d* v, double x, double y) {
    return v->DeviceRect(PanelRect{float(x), float(y), 0, 0}).topLeft().toPoint();
}

// Centre of the dark pixels (the reflector in the grey palette) inside a
// device rectangle; (-1, -1) when there are none.
[[maybe_unused]] QPointF DarkCentre(const QImage& img, const QRectF& r) {
    double sx = 0, sy = 0, n = 0;
    const QRect area = r.toAlignedRect().intersected(img.rect()).adjusted(2, 2, -2, -2);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 40) {
                sx += x;
                sy += y;
                ++n;
            }
    return n > 0 ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

[[maybe_unused]] void ExpectNear(QPointF got, QPoint want, double tol, const char* what) {
    EXPECT_NEAR(got.x(), want.x(), tol) << what;
    EXPECT_NEAR(got.y(), want.y(), tol) << what;
}

// A block assembled through the menu, its window maximised.
struct Block {
    // widthPx: the width of the plan's image, when not the harness's; step: the trace step (mm).
    explicit Block(int widthPx = 0, int step = kStep) {
        paths = Grid(step);
        CDelvora32Doc3d::s_askProfiles = [this](const std::string&) { return paths; };
        prog = std::make_unique<Program>();
        if (widthPx > 0)
            WriteProfileInt("Sect3DView", "WidthProf", widthPx);
        prog->Run(57600);
        prog->Run(207);
        view = prog->View();
        if (view)
            Grab(view);
    }
    CF4Volume& V() { return view->Doc()->m_volume; }
    CDelvora32Doc3d& Doc() { return *view->Doc(); }
    std::vector<std::string> paths;
    std::unique_ptr<Program> prog;
    CDelvora32View3d* view = nullptr;
};

template <class W>
[[maybe_unused]] W* Child(QWidget* parent, const char* name) {
    return parent->findChild<W*>(QString::fromLatin1(name));
}

[[maybe_unused]] void Click(QWidget* parent, const char* button) {
    auto* b = Child<QPushButton>(parent, button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
    QApplication::processEvents();
}

} // namespace
