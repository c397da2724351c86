// The processing commands of the profile window in the running program:
// each through its menu action (parameters through its dialog), checked
// against the engine's own function on a copy of the same profile, and
// undone bit for bit; the processing script recorded, saved, loaded and
// replayed; the user applets; the CSV and HTML exports read back by Python.
#include "AcProfileFile.h"
#include "CommandIds.h"
#include "AppOptions.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "FileAnswers.h"
#include "GPRProf.h"
#include "KrazDlg.h"
#include "ProfileGain.h"
#include "FileAsk.h"
#include "MainFrame.h"
#include "Paths.h"
#include "ProcScript.h"
#include "ProcessingDialogs.h"
#include "ScriptSteps.h"
#include "Settings.h"
#include "ShowScriptDlg.h"
#include "SizeFrame.h"
#include "DialogDriver.h"
#include "TestEnv.h"
#include "ToolBarWithCombo.h"
#include "VisirkaDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMdiArea>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kTraces = 60, kSamples = 200;

// A profile with a level offset per trace, a dipping reflector, a slow
// trend and a little deterministic noise, so every filter changes it.
std::string MakeProfile(const std::string& name, int seed) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, kSamples, true));
    F4ProfileHeader& h = p.m_header;
    h.nTimeRange = 100;
    h.fEpsilon = 9;
    h.nStepX = 50;
    h.fThreshold = 2000;
    uint32_t r = 12345u + uint32_t(seed);
    for (int t = 0; t < kTraces; ++t) {
        const double dip = 60 + 1.5 * t + seed;
        for (int s = 0; s < kSamples; ++s) {
            r = r * 1664525u + 1013904223u;
            const double noise = double(r >> 20) / 4096.0 - 0.5;
            const double d = (s - dip) / 3.0;
            const double v = 300 * t % 7 + 8000 * std::exp(-d * d) * std::cos(d * 2) + 4 * s + 200 * noise +
                             (s < 20 ? 20000 * std::sin(s * 0.4) : 0);
            p.SetSample(t, s, float(v));
        }
        p.m_pTraceHeaders[size_t(t)].nPosition = 50 * t;
    }
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// Answers the file dialogs in turn with the paths given, for as long as it lives.
struct Asker : QueuedFileAsker {
    Asker() { SetFileAsker(this); }
    ~Asker() override { SetFileAsker(nullptr); }
};

struct App {
    CDelvora32App app;
    App() {
        EXPECT_TRUE(app.InitInstance({}, Options()));
        app.MainFrame()->resize(1000, 800);
        app.MainFrame()->show();
    }
    // Opens a file; its view.
    CDelvora32View* Open(const std::string& path) {
        CDelvora32Doc* doc = app.OpenDocumentFile(path);
        if (!doc)
            return nullptr;
        auto* frame = app.Documents().back()->frame;
        frame->resize(700, 600);
        QApplication::processEvents();
        return qobject_cast<CDelvora32View*>(frame->widget());
    }
    void Activate(CDelvora32View* v) {
        for (const auto& d : app.Documents())
            if (d->frame->widget() == v)
                app.MainFrame()->MdiArea()->setActiveSubWindow(d->frame);
    }
    bool Enabled(CDelvora32View* v, unsigned id) {
        Activate(v);
        app.MainFrame()->UpdateCommands();
        QAction* a = app.MainFrame()->Command(id);
        return a && a->isEnabled();
    }
    void Run(CDelvora32View* v, unsigned id) {
        Activate(v);
        QAction* a = app.MainFrame()->Command(id);
        ASSERT_NE(a, nullptr) << id;
        app.MainFrame()->UpdateCommands();
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    }
};

using dlv::test::OnNextDialog;

void Type(QSpinBox* s, int v) {
    s->findChild<QLineEdit*>()->setText(QString::number(v));
    s->interpretText();
}

std::vector<float> Samples(CF4Profile& p) {
    std::vector<float> v;
    for (int t = 0; t < p.m_header.nTraces; ++t)
        for (int s = 0; s < p.m_header.nSamples; ++s)
            v.push_back(p.GetSample(t, s));
    return v;
}

// Bit-for-bit equality, with the first difference named.
::testing::AssertionResult SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "first difference at " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// The processing options dialog, driven as the operator would.
void SetOptions(App& a, CDelvora32View* v, int subtract, int median, int trend) {
    OnNextDialog<CPredObrOpt>([=](CPredObrOpt* d) {
        d->m_pPercent->setChecked(false);
        Type(d->m_pSubtract, subtract);
        Type(d->m_pMedian, median);
        Type(d->m_pTrend, trend);
    });
    a.Run(v, 32810);
}

} // namespace

// Every command of the processing menu against the engine on a copy of the
// input, then one undo gives the input back.
TEST(ViewProcessing, EachCommandMatchesTheEngineAndUndoesBitForBit) {
    struct Case {
        unsigned id;
        const char* what;
        std::function<void(CF4Profile&)> engine;
    };
    const Case cases[] = {
        {32806, "background removal",
         [](CF4Profile& p) {
             p.m_bWindowPercent = false;
             p.RemoveBackground(10, 1.0f, false);
         }},
        {32807, "envelope",
         [](CF4Profile& p) {
             for (int t = 0; t < kTraces; ++t)
                 p.EnvelopeTrace(t);
         }},
        {32811, "median",
         [](CF4Profile& p) {
             for (int t = 0; t < kTraces; ++t)
                 p.MedianFilterTrace(5, t);
         }},
        {32812, "trend",
         [](CF4Profile& p) {
             for (int t = 0; t < kTraces; ++t)
                 p.RemoveTrend(t, 3);
         }},
        {32813, "aperture synthesis", [](CF4Profile& p) { p.SyntheticAperture(0); }},
        {32863, "smoothing", [](CF4Profile& p) { p.Smooth(); }},
        {32865, "sharpening", [](CF4Profile& p) { p.Sharpen(); }},
        {32871, "spectrum field",
         [](CF4Profile& p) {
             for (int t = 0; t < kTraces; ++t)
                 p.SpectrumEnergy(t);
         }},
        {270, "horizontal median",
         [](CF4Profile& p) {
             for (int s = 0; s < kSamples; ++s)
                 p.HorizontalMedianFilter(5, s);
         }},
        {271, "inversion correction",
         [](CF4Profile& p) {
             for (int t = 0; t < kTraces; ++t)
                 p.CorrectInversion(t);
         }},
    };
    App a;
    const std::string path = MakeProfile("each.gpr2", 0);
    CDelvora32View* v = a.Open(path);
    ASSERT_NE(v, nullptr);
    CDelvora32Doc* doc = v->Doc();
    SetOptions(a, v, 10, 5, 3);
    ASSERT_EQ(doc->m_nSubtractWindow, 10);
    ASSERT_EQ(doc->m_nMedianWindow, 5);
    ASSERT_EQ(doc->m_nTrendOrder, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> before = Samples(doc->m_profile);
        CF4Profile ref(false);
        ASSERT_TRUE(ref.CopyFrom(doc->m_profile));
        c.engine(ref);
        a.Run(v, c.id);
        const std::vector<float> after = Samples(doc->m_profile);
        EXPECT_TRUE(SameBits(after, Samples(ref)));
        EXPECT_FALSE(SameBits(after, before)) << "the command changed nothing";
        a.Run(v, cmd::kEditUndo);
        EXPECT_TRUE(SameBits(Samples(doc->m_profile), before));
    }
}

// The one-value prompts: dewow takes ns, the moving average traces; both
// remember what was typed.
TEST(ViewProcessing, DewowAndMovingAverageTakeTheirWindowFromThePrompt) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("prompt.gpr2", 1));
    ASSERT_NE(v, nullptr);
    CF4Profile& p = v->Doc()->m_profile;
    const std::vector<float> before = Samples(p);
    CF4Profile ref(false);
    ASSERT_TRUE(ref.CopyFrom(p));
    // 100 ns over a stride of 256: 12.5 ns give a window of 32 samples.
    for (int t = 0; t < kTraces; ++t)
        ref.Dewow(t, 32);
    bool secondRowShown = true;
    OnNextDialog<CInputParametr>([&](CInputParametr* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Введи размер вертикального окна"));
        EXPECT_EQ(d->m_pLabel1->text(), QString::fromUtf8("Окно (нс)"));
        EXPECT_EQ(d->m_pValue1->text(), "0.00");
        secondRowShown = d->m_pValue2->isVisible();
        d->m_pValue1->setText("12.5");
    });
    a.Run(v, 40100);
    EXPECT_FALSE(secondRowShown);
    EXPECT_TRUE(SameBits(Samples(p), Samples(ref)));
    EXPECT_EQ(GetProfileString("SectView", "WinDewow", ""), "12.5");

    ASSERT_TRUE(ref.CopyFrom(p));
    ref.MovingAverage(5);
    OnNextDialog<CInputParametr>([&](CInputParametr* d) {
        EXPECT_EQ(d->m_pValue1->text(), "3");
        d->m_pValue1->setText("5");
    });
    a.Run(v, 40101);
    EXPECT_TRUE(SameBits(Samples(p), Samples(ref)));
    EXPECT_EQ(GetProfileInt("SectView", "WinRunningAverage", 0), 5);
    a.Run(v, cmd::kEditUndo);
    a.Run(v, cmd::kEditUndo);
    EXPECT_TRUE(SameBits(Samples(p), before));
}

// Dewow writes the live profile from the undo snapshot it hands its samples
// to: the snapshot taken fresh, into the redo slot and into the spare an Undo
// leaves must each give back the state before bit for bit, Redo the filtered
// one; the range taken on the way and the image are those of the result.
TEST(ViewProcessing, DewowFromItsSnapshotKeepsUndoRangeAndImageExact) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("dewow_undo.gpr2", 3));
    ASSERT_NE(v, nullptr);
    CF4Profile& p = v->Doc()->m_profile;
    ASSERT_FALSE(p.m_bInFile);
    const std::vector<float> opened = Samples(p);
    const QImage openedImage = v->m_image.copy();
    struct Step {
        const char* what;
        const char* ns; // the prompt's answer: window = ns * 256 / 100
        int window;
        bool undoFirst;
    } steps[] = {{"fresh snapshot", "12.5", 32, false},
                 {"into the redo slot", "5", 12, true},
                 {"window below 2: a copy", "0.2", 0, true},
                 {"into the spare", "30", 76, false}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        if (st.undoFirst)
            a.Run(v, cmd::kEditUndo);
        const std::vector<float> before = Samples(p);
        CF4Profile ref(false);
        ASSERT_TRUE(ref.CopyFrom(p));
        for (int t = 0; t < kTraces; ++t)
            ref.Dewow(t, st.window);
        ref.UpdateRange();
        OnNextDialog<CInputParametr>([&](CInputParametr* d) { d->m_pValue1->setText(st.ns); });
        a.Run(v, 40100);
        const std::vector<float> filtered = Samples(p);
        EXPECT_TRUE(SameBits(filtered, Samples(ref)));
        EXPECT_EQ(p.m_fDisplayMin, ref.m_fDisplayMin);
        EXPECT_EQ(p.m_fDisplayMax, ref.m_fDisplayMax);
        EXPECT_EQ(p.m_bSignedData, ref.m_bSignedData);
        const QImage shown = v->m_image.copy();
        ASSERT_TRUE(v->MakeImage());
        EXPECT_EQ(shown, v->m_image) << "the image shown is not the filtered profile's";
        if (st.window >= 2) {
            EXPECT_NE(shown, openedImage);
        }
        a.Run(v, cmd::kEditUndo);
        EXPECT_TRUE(SameBits(Samples(p), before));
        a.Run(v, cmd::kEditRedo);
        EXPECT_TRUE(SameBits(Samples(p), filtered));
    }
    // Back past the copy of step 3 to the file as it was opened.
    a.Run(v, cmd::kEditUndo);
    a.Run(v, cmd::kEditUndo);
    EXPECT_TRUE(SameBits(Samples(p), opened));
    EXPECT_EQ(v->m_image, openedImage);
}

// The processing options dialog: what it shows and what it gives back.
TEST(ViewProcessing, OptionsDialogLimitsAndStoresItsValues) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("options.gpr2", 2));
    ASSERT_NE(v, nullptr);
    CDelvora32Doc* doc = v->Doc();
    WriteProfileInt("ProfSection", "HorzWin", 7);
    WriteProfileInt("ProfSection", "VertWin", 4);
    doc->m_nMedianWindow = 1;
    doc->m_nSubtractWindow = 1;
    const float threshold = doc->m_profile.m_header.fThreshold;
    OnNextDialog<CPredObrOpt>([&](CPredObrOpt* d) {
        EXPECT_EQ(d->m_pMedian->value(), 3); // 1 is below the range
        EXPECT_EQ(d->m_pSubtract->value(), 0);
        EXPECT_EQ(d->m_pHorz->currentText(), "7"); // the stored window wins
        EXPECT_EQ(d->m_pVert->currentText(), "3"); // 4 is not in the list
        EXPECT_EQ(d->m_pPrecision->value(), 100);
        EXPECT_TRUE(d->m_pPercent->isChecked());
        EXPECT_EQ(d->m_pSubtract->maximum(), 100);
        d->m_pPercent->setChecked(false);
        EXPECT_EQ(d->m_pSubtract->maximum(), kTraces);
        Type(d->m_pPrecision, 35);
        d->m_pTrend->setValue(9); // limited to 6
    });
    a.Run(v, 32810);
    EXPECT_EQ(doc->m_nMedianWindow, 3);
    EXPECT_EQ(doc->m_nSubtractWindow, 0);
    EXPECT_EQ(doc->m_nTrendOrder, 6);
    EXPECT_EQ(GetProfileInt("ProfSection", "AverSubScale", 0), 35);
    EXPECT_EQ(GetProfileInt("ProfSection", "HorzWin", 0), 7);
    EXPECT_FLOAT_EQ(v->m_fAverSubScale, 0.35f);
    EXPECT_EQ(v->m_nSubPercent, 0);
    EXPECT_EQ(doc->m_profile.m_header.fThreshold, threshold);

    // A changed threshold is the new first-arrival threshold.
    OnNextDialog<CPredObrOpt>([&](CPredObrOpt* d) { Type(d->m_pThreshold, 1500); });
    a.Run(v, 32810);
    EXPECT_EQ(doc->m_profile.m_header.fThreshold, 1500.0f);
}

// Record a chain through the menus, save it, load it in another window of
// another profile and replay it: the same samples as the chain run by hand
// there; one undo gives that profile back.
TEST(ViewProcessing, RecordedScriptReplaysBitForBitOnAnotherProfile) {
    App a;
    Asker ask;
    const std::string scriptPath = CDelvora32App::GetExeDir() + "chain.script";
    CDelvora32View* rec = a.Open(MakeProfile("record.gpr2", 3));
    ASSERT_NE(rec, nullptr);
    const unsigned chain[] = {32806, 32811, 32812, 32863, 32865, 32813, 32807};
    auto runChain = [&](CDelvora32View* v) {
        SetOptions(a, v, 8, 7, 2);
        for (unsigned id : chain)
            a.Run(v, id);
    };
    a.Run(rec, 1286);
    EXPECT_TRUE(rec->m_bRecording);
    runChain(rec);
    CProcScript& script = a.app.m_script;
    EXPECT_EQ(script.StepCount(), 7);
    // The list window shows one line per step.
    auto* window = dynamic_cast<CShowScriptDlg*>(script.Window());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->m_pList->count(), 7);
    EXPECT_EQ(window->m_pList->item(1)->text(), QString::fromUtf8("Медианная фильтрация (Ctrl+Shift+M)"));
    ask.answers = {CDelvora32App::GetExeDir() + "chain"}; // no extension: ".script" is added
    a.Run(rec, 1286);
    EXPECT_FALSE(rec->m_bRecording);
    ASSERT_TRUE(std::filesystem::exists(scriptPath)) << scriptPath;
    EXPECT_EQ(ask.asked.back().folder + "/", CDelvora32App::GetExeDir());
    // The toolbar's combo lists the new script before "No Script".
    QComboBox& combo = a.app.MainFrame()->ToolBar()->m_wndCombo;
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "chain");
    EXPECT_EQ(combo.itemText(1), "No Script");

    // Another profile, twice: once by hand, once by the loaded script.
    const std::string other = MakeProfile("other.gpr2", 11);
    CDelvora32View* hand = a.Open(other);
    ASSERT_NE(hand, nullptr);
    runChain(hand);
    script.Clear();
    script.CloseWindow();
    CDelvora32View* replay = a.Open(other);
    ASSERT_NE(replay, nullptr);
    const std::vector<float> before = Samples(replay->Doc()->m_profile);
    EXPECT_FALSE(a.Enabled(replay, 215));
    ask.answers = {scriptPath};
    a.Run(replay, 1287);
    ASSERT_TRUE(script.IsLoaded());
    EXPECT_EQ(script.Name(), "chain");
    EXPECT_EQ(GetProfileString("SectView", "FileScriptName", ""), scriptPath);
    a.Run(replay, 215);
    EXPECT_TRUE(SameBits(Samples(replay->Doc()->m_profile), Samples(hand->Doc()->m_profile)));
    EXPECT_FALSE(SameBits(Samples(replay->Doc()->m_profile), before));
    // The run ended at the end: the first line is selected again.
    window = dynamic_cast<CShowScriptDlg*>(script.Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_pList->currentRow(), 0);
    a.Run(replay, cmd::kEditUndo);
    EXPECT_TRUE(SameBits(Samples(replay->Doc()->m_profile), before));
}

// The list window: a run starts at its selected line; "Стоп" pressed
// between runs does not shorten the next one; "Удалить" removes the
// selected step.
TEST(ViewProcessing, ScriptWindowChoosesTheStartAndDeletesSteps) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("stop.gpr2", 4));
    ASSERT_NE(v, nullptr);
    CProcScript& script = a.app.m_script;
    const double median[] = {5}, trend[] = {2};
    script.AddStep(32811, 1, median);
    script.AddStep(32812, 1, trend);
    script.AddStep(32863, 0, nullptr);
    auto* w = dynamic_cast<CShowScriptDlg*>(script.Window());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "New script");
    w->m_pList->setCurrentRow(1);
    QTest::mouseClick(w->m_pDelete, Qt::LeftButton);
    EXPECT_EQ(script.StepCount(), 2);
    ASSERT_EQ(w->m_pList->count(), 2);
    EXPECT_EQ(w->m_pList->item(1)->text(), QString::fromUtf8("Сглаживание сигнала"));

    // Started at the last line: that step only.
    CF4Profile& p = v->Doc()->m_profile;
    CF4Profile ref(false);
    ASSERT_TRUE(ref.CopyFrom(p));
    ref.Smooth();
    w->m_pList->setCurrentRow(1);
    a.Run(v, 215);
    EXPECT_TRUE(SameBits(Samples(p), Samples(ref)));
    EXPECT_EQ(w->m_pList->currentRow(), 0);

    // "Стоп" before the run, then "Начало": the whole script runs.
    QTest::mouseClick(w->m_pStop, Qt::LeftButton);
    QTest::mouseClick(w->m_pRewind, Qt::LeftButton);
    for (int t = 0; t < kTraces; ++t)
        ref.MedianFilterTrace(5, t);
    ref.Smooth();
    a.Run(v, 215);
    EXPECT_TRUE(SameBits(Samples(p), Samples(ref)));

    // Closed, the window comes back with every step at the next seek.
    w->reject();
    EXPECT_EQ(script.Window(), nullptr);
    EXPECT_TRUE(script.IsLoaded());
    a.Run(v, 215);
    w = dynamic_cast<CShowScriptDlg*>(script.Window());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_pList->count(), 2);
}

// A step of a command the replay does not know says so and the run goes on;
// a step short of parameters says so too.
TEST(ViewProcessing, ReplayReportsBadStepsAndGoesOn) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("bad.gpr2", 5));
    ASSERT_NE(v, nullptr);
    CProcScript& script = a.app.m_script;
    script.AddStep(32806, 0, nullptr); // no window parameter
    script.AddStep(4242, 0, nullptr);  // not a script command
    script.AddStep(32863, 0, nullptr);
    CF4Profile ref(false);
    ASSERT_TRUE(ref.CopyFrom(v->Doc()->m_profile));
    ref.Smooth();
    auto* w = dynamic_cast<CShowScriptDlg*>(script.Window());
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pRewind, Qt::LeftButton);
    Messages().Clear();
    a.Run(v, 215);
    EXPECT_TRUE(Messages().Contains("Неверное число параметров"));
    EXPECT_TRUE(Messages().Contains("Неверная команда списка"));
    EXPECT_TRUE(SameBits(Samples(v->Doc()->m_profile), Samples(ref)));
}

// Every step a script may hold replays in the view: none is refused as an
// unknown or short step, and a step done on the profile alone leaves what
// its own function leaves on a copy.
TEST(ViewProcessing, EveryStepOfTheStepTableReplays) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("every.gpr2", 8));
    ASSERT_NE(v, nullptr);
    CProcScript& script = a.app.m_script;
    CF4Profile& p = v->Doc()->m_profile;
    ASSERT_FALSE(ScriptSteps().empty());
    for (const ScriptStep& step : ScriptSteps()) {
        SCOPED_TRACE(step.id);
        // Enough parameters for any step: a count of 3 first (a depth, a
        // window, taps), ones after.
        std::vector<double> params(size_t(std::max({step.minParams, 514, kSamples + 4})), 1.0);
        params[0] = 3;
        script.Clear();
        script.CloseWindow();
        script.AddStep(step.id, int(params.size()), params.data());
        // The window lists the step by its prompt.
        auto* w = dynamic_cast<CShowScriptDlg*>(script.Window());
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->m_pList->count(), 1);
        EXPECT_FALSE(w->m_pList->item(0)->text().isEmpty());
        CF4Profile ref(false);
        ASSERT_TRUE(ref.CopyFrom(p));
        Messages().Clear();
        a.Run(v, 215);
        EXPECT_FALSE(Messages().Contains("Неверная команда списка"));
        EXPECT_FALSE(Messages().Contains("Неверное число параметров"));
        if (step.replay) {
            ScriptStepTarget target;
            target.native = &ref;
            target.traces = ref.m_header.nTraces;
            target.samples = ref.m_header.nSamples;
            step.replay(target, params.data(), int(params.size()));
            EXPECT_EQ(p.m_header.nSamples, ref.m_header.nSamples);
            EXPECT_TRUE(SameBits(Samples(p), Samples(ref)));
        }
        a.Run(v, cmd::kEditUndo);
    }
}

// A step whose row gives a menu command runs from that item of the menu:
// its undo line, the step recorded with the option it names, and what its
// replay leaves on a copy.
TEST(ViewProcessing, EveryStepCommandOfTheStepTableRunsFromTheMenu) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("menu.gpr2", 9));
    ASSERT_NE(v, nullptr);
    SetOptions(a, v, 8, 7, 2);
    a.Run(v, 1286);
    ASSERT_TRUE(v->m_bRecording);
    CProcScript& script = a.app.m_script;
    CF4Profile& p = v->Doc()->m_profile;
    int commands = 0;
    for (const ScriptStep& step : ScriptSteps()) {
        if (step.command.undo == 0)
            continue;
        SCOPED_TRACE(step.id);
        ++commands;
        QAction* action = a.app.MainFrame()->Command(unsigned(step.id));
        ASSERT_NE(action, nullptr);
        bool inMenu = false;
        for (QAction* top : a.app.MainFrame()->menuBar()->actions())
            if (top->menu() && top->menu()->actions().contains(action))
                inMenu = true;
        EXPECT_TRUE(inMenu);
        std::vector<double> want;
        if (step.command.option == StepOption::MedianWindow)
            want = {7};
        else if (step.command.option == StepOption::TrendOrder)
            want = {2};
        CF4Profile ref(false);
        ASSERT_TRUE(ref.CopyFrom(p));
        a.Run(v, unsigned(step.id));
        EXPECT_EQ(v->Doc()->GetUndoNameId(), step.command.undo);
        // The recorded step is the current one.
        EXPECT_EQ(script.CurId(), step.id);
        EXPECT_EQ(std::vector<double>(script.CurParams(), script.CurParams() + script.CurCount()), want);
        ScriptStepTarget target;
        target.native = &ref;
        target.traces = ref.m_header.nTraces;
        target.samples = ref.m_header.nSamples;
        step.replay(target, want.data(), int(want.size()));
        EXPECT_TRUE(SameBits(Samples(p), Samples(ref)));
    }
    EXPECT_GE(commands, 5);
}

// A crafted or cut script file is refused with its reason and the loaded
// script stays; so is one chosen in the toolbar's combo.
TEST(ViewProcessing, RefusedScriptFilesChangeNothing) {
    App a;
    Asker ask;
    CDelvora32View* v = a.Open(MakeProfile("refuse.gpr2", 6));
    ASSERT_NE(v, nullptr);
    CProcScript& script = a.app.m_script;
    script.AddStep(32863, 0, nullptr);
    const std::vector<uint8_t> kept = script.Bytes();
    // A count of a million parameters in a file of 16 bytes.
    const std::string bad = TestPath("bad.script");
    WriteBytes(bad, std::string("\x1b\x80\x00\x00\x40\x42\x0f\x00\x00\x00\x00\x00\x00\x00\x14\x40", 16));
    ask.answers = {bad};
    Messages().Clear();
    a.Run(v, 1287);
    EXPECT_TRUE(Messages().Contains("announces 1000000 parameters")) << Messages().messages.size();
    EXPECT_EQ(script.Bytes(), kept);

    // The combo's entry of a file with an unknown command.
    WriteBytes(ProgramDir() + "/odd.script", std::string("\x92\x10\x00\x00\x00\x00\x00\x00", 8));
    a.app.MainFrame()->FillScriptCombo();
    QComboBox& combo = a.app.MainFrame()->ToolBar()->m_wndCombo;
    ASSERT_EQ(combo.itemText(0), "odd");
    Messages().Clear();
    Q_EMIT combo.activated(0);
    EXPECT_TRUE(Messages().Contains("unknown command 4242"));
    EXPECT_EQ(script.Bytes(), kept);
}

// The user applets from the program folder; a missing one is reported.
TEST(ViewProcessing, UserAppletsRunFromTheProgramFolder) {
    namespace fs = std::filesystem;
    fs::copy_file(DLV_USER_APPLET, ProgramDir() + "/libDelvora32app.so");
    fs::copy_file(DLV_USER_APPLET2, ProgramDir() + "/libDelvora32app2.so");
    App a;
    CDelvora32View* v = a.Open(MakeProfile("applet.gpr2", 7));
    ASSERT_NE(v, nullptr);
    CF4Profile& p = v->Doc()->m_profile;
    const std::vector<float> before = Samples(p);
    a.Run(v, 269);
    // Each trace lost its mean level.
    for (int t = 0; t < kTraces; ++t) {
        double sum = 0;
        for (int s = 0; s < kSamples; ++s)
            sum += p.GetSample(t, s);
        EXPECT_NEAR(sum / kSamples, 0.0, 0.05) << t;
    }
    a.Run(v, cmd::kEditUndo);
    EXPECT_TRUE(SameBits(Samples(p), before));

    // The second applet on the whole block: mutes above the sight sample.
    v->m_nSightSample = 30;
    a.Run(v, 33055);
    for (int t = 0; t < kTraces; t += 7) {
        EXPECT_EQ(p.GetSample(t, 29), 0.0f);
        EXPECT_EQ(p.GetSample(t, 30), before[size_t(t * kSamples + 30)]);
    }
    a.Run(v, cmd::kEditUndo);
    EXPECT_TRUE(SameBits(Samples(p), before));

    // Gone after the probe: the loader's text in a box titled "Error".
    fs::remove(ProgramDir() + "/libDelvora32app.so");
    Messages().Clear();
    a.Run(v, 269);
    ASSERT_FALSE(Messages().messages.empty());
    EXPECT_EQ(Messages().messages.back().caption, "Error");
    EXPECT_TRUE(SameBits(Samples(p), before));
}

// The interval tools, finished with the mouse on the image.
TEST(ViewProcessing, IntervalToolsFinishWithTheMouse) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("interval.gpr2", 8));
    ASSERT_NE(v, nullptr);
    CF4Profile& p = v->Doc()->m_profile;
    const ViewMapping m = v->ScreenMapping();
    auto point = [&](int trace, int sample) {
        return m.ToDevice(v->TraceToX(trace) + 1, v->SampleToY(trace, sample + 0.5)).toPoint();
    };
    auto drag = [&](QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(v, Qt::LeftButton, {}, from);
        QTest::mouseMove(v, to);
        QTest::mouseRelease(v, Qt::LeftButton, mods, to);
        QApplication::processEvents();
    };
    // Background removal of the selected traces, over the selected samples.
    CF4Profile ref(false);
    ASSERT_TRUE(ref.CopyFrom(p));
    ASSERT_EQ(v->m_nMouseMode, 1); // the spectrum rectangle, the tool of a new window
    a.Run(v, 40102);
    ASSERT_TRUE(v->m_bBackgroundRemoval);
    drag(point(10, 40), point(20, 120));
    EXPECT_FALSE(v->m_bBackgroundRemoval);
    const int t0 = std::min(v->m_ptSelStart.trace, v->m_ptSelEnd.trace);
    const int t1 = std::max(v->m_ptSelStart.trace, v->m_ptSelEnd.trace);
    const int s0 = std::min(v->m_ptSelStart.sample, v->m_ptSelEnd.sample);
    const int s1 = std::max(v->m_ptSelStart.sample, v->m_ptSelEnd.sample);
    ASSERT_LT(t0, t1);
    for (int s : {s0 - 1, s0, (s0 + s1) / 2, s1, s1 + 1}) {
        float mean = 0;
        for (int t = t0; t <= t1; ++t)
            mean += ref.GetSample(t, s);
        mean /= float(t1 - t0 + 1);
        const bool inside = s >= s0 && s <= s1;
        for (int t : {0, 15, kTraces - 1})
            EXPECT_FLOAT_EQ(p.GetSample(t, s), inside ? ref.GetSample(t, s) - mean : ref.GetSample(t, s)) << s;
    }
    a.Run(v, cmd::kEditUndo);

    // The interval average appends the mean of the selected traces.
    a.Run(v, 32902);
    ASSERT_EQ(v->m_nMouseMode, 7);
    drag(point(5, 30), point(9, 150));
    ASSERT_EQ(p.m_header.nTraces, kTraces + 1);
    EXPECT_EQ(v->m_nTraces, kTraces + 1);
    const int a0 = std::min(v->m_ptSelStart.trace, v->m_ptSelEnd.trace);
    const int a1 = std::max(v->m_ptSelStart.trace, v->m_ptSelEnd.trace);
    CF4Profile mean(false);
    ASSERT_TRUE(mean.CopyFrom(ref));
    mean.AppendMeanTrace(a0, a1);
    for (int s = 0; s < kSamples; s += 13)
        EXPECT_EQ(p.GetSample(kTraces, s), mean.GetSample(kTraces, s));
    a.Run(v, cmd::kEditUndo);
    EXPECT_EQ(p.m_header.nTraces, kTraces);
}

// Subtracting another profile file, lifting to the first arrival and the
// circular switch; each one undo step.
TEST(ViewProcessing, SubtractFileLiftAndCircularSwitch) {
    App a;
    Asker ask;
    const std::string base = MakeProfile("base.gpr2", 9);
    CDelvora32View* v = a.Open(MakeProfile("subtract.gpr2", 10));
    ASSERT_NE(v, nullptr);
    CF4Profile& p = v->Doc()->m_profile;
    const std::vector<float> before = Samples(p);
    CF4Profile other(false), ref(false);
    ASSERT_TRUE(other.LoadFile(base));
    ASSERT_TRUE(ref.CopyFrom(p));
    ref.SubtractProfile(other);
    ask.answers = {base};
    a.Run(v, 32880);
    EXPECT_TRUE(SameBits(Samples(p), Samples(ref)));
    EXPECT_EQ(GetProfileString("VedIzevo Init", "BaseFile", ""), base);
    a.Run(v, cmd::kEditUndo);
    EXPECT_TRUE(SameBits(Samples(p), before));

    // Lift: the first arrival less 25 samples are cut off the top.
    p.m_header.nFirstArrival = 70;
    a.Run(v, 40053);
    EXPECT_EQ(p.m_header.nSamples, kSamples - 45);
    EXPECT_EQ(v->m_nSamples, kSamples - 45);
    EXPECT_EQ(p.GetSample(3, 0), before[size_t(3 * kSamples + 45)]);
    a.Run(v, cmd::kEditUndo);
    EXPECT_EQ(p.m_header.nSamples, kSamples);
    p.m_header.nFirstArrival = 20; // 25 or less: nothing
    a.Run(v, 40053);
    EXPECT_EQ(p.m_header.nSamples, kSamples);

    a.Run(v, 275);
    EXPECT_TRUE(p.m_header.dwFlags & F4F_CIRCULAR);
    EXPECT_TRUE(v->m_bCircular);
    a.Run(v, cmd::kEditUndo);
    EXPECT_FALSE(p.m_header.dwFlags & F4F_CIRCULAR);
}

// The CSV and HTML exports, read back by Python's own parsers.
TEST(ViewProcessing, CsvAndHtmlExportsParseInPython) {
    App a;
    Asker ask;
    CDelvora32View* v = a.Open(MakeProfile("export.gpr2", 12));
    ASSERT_NE(v, nullptr);
    const std::string csv = TestPath("out"), html = TestPath("page");
    ask.answers = {csv, html};
    a.Run(v, 231);
    a.Run(v, 233);
    ASSERT_EQ(ask.asked.size(), 2u);
    EXPECT_EQ(ask.asked[1].title, "Save data to HTML-file");
    EXPECT_EQ(ask.asked[1].filter, "HTML-files (*.html)|*.html|All Files (*.*)|*.*||");
    const char* script = R"(
import csv, sys, html.parser
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-16-le') if b'\x00' in raw[:4] else raw.decode('ascii')
rows = [r for r in csv.reader(text.splitlines()) if r]
data = [r for r in rows if len(r) > 200]
class P(html.parser.HTMLParser):
    rows = 0; cells = 0
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': P.rows += 1
        if tag == 'td' or tag == 'th': P.cells += 1
p = P(); p.feed(open(sys.argv[2], 'rb').read().decode('utf-8', 'replace')); p.close()
print(len(data), len(data[0]), float(data[3][5]), P.rows, P.cells)
)";
    QProcess py;
    py.start("python3", {"-c", script, QString::fromStdString(csv + ".csv"), QString::fromStdString(html + ".html")});
    ASSERT_TRUE(py.waitForFinished(60000));
    const QString out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList f = out.split(' ');
    ASSERT_EQ(f.size(), 5) << out.toStdString();
    EXPECT_EQ(f[0].toInt(), kTraces);
    EXPECT_EQ(f[1].toInt(), 1 + kSamples + 2); // position, samples, time, mark
    EXPECT_NEAR(f[2].toDouble(), v->Doc()->m_profile.GetSample(3, 4), 0.01);
    EXPECT_GE(f[3].toInt(), kTraces + 1);
    EXPECT_GE(f[4].toInt(), kTraces * kSamples);
}

// The older profile (.dat kept as it is): the commands run its own filters.
TEST(ViewProcessing, OlderProfileCommandsRunItsOwnFilters) {
    CGPRProf old(false);
    ASSERT_TRUE(old.Allocate(40, 120));
    for (int t = 0; t < 40; ++t)
        for (int s = 0; s < 120; ++s)
            old.SetSample(t, s, short(300 * std::sin(s * 0.3 + t * 0.1) + 50 * (t % 5) + 10 * s - 600));
    const std::string path = TestPath("old.dat");
    ASSERT_TRUE(old.Save(path));
    App a;
    // The storage option that keeps older profiles as they are.
    struct OldFormat {
        OldFormat() { CDelvora32Doc::s_nProfFormat = 0; }
        ~OldFormat() { CDelvora32Doc::s_nProfFormat = 1; }
    } format;
    CDelvora32View* v = a.Open(path);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->m_nProfileKind, 0);
    CGPRProf& o = v->Doc()->m_oldProfile;
    auto samples = [&](CGPRProf& p) {
        std::vector<short> out;
        for (int t = 0; t < p.GetTraceCount(); ++t)
            for (int s = 0; s < p.GetSampleCount(); ++s)
                out.push_back(p.GetSample(t, s));
        return out;
    };
    struct Case {
        unsigned id;
        std::function<void(CGPRProf&)> engine;
    };
    const Case cases[] = {
        {32806, [](CGPRProf& p) { p.SubtractMean(0); }},
        {32811, [](CGPRProf& p) { for (int t = 0; t < 40; ++t) p.MedianFilter(3, t); }},
        {32812, [](CGPRProf& p) { for (int t = 0; t < 40; ++t) p.RemoveTrend(t, 1); }},
        {32807, [](CGPRProf& p) { for (int t = 0; t < 40; ++t) p.Envelope(t); }},
        {32863, [](CGPRProf& p) { p.Smooth(); }},
        {32865, [](CGPRProf& p) { p.SharpenContours(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::vector<short> before = samples(o);
        CGPRProf ref(o);
        c.engine(ref);
        a.Run(v, c.id);
        EXPECT_EQ(samples(o), samples(ref));
        EXPECT_NE(samples(o), before);
        a.Run(v, cmd::kEditUndo);
        EXPECT_EQ(samples(o), before);
    }
    a.Run(v, 32871);
    EXPECT_TRUE(o.m_bSpectrum);
    EXPECT_EQ(o.m_nWhite, 999);
    EXPECT_FALSE(a.Enabled(v, 32813)) << "no aperture synthesis on spectra";
    EXPECT_FALSE(a.Enabled(v, 40100)) << "dewow works on the float profile only";
}

// "Верх и низ" is there while the sight panel is open: two modal panels,
// "Выбери верх" and "Выбери низ", each ended on its sample by the operator;
// each trace grows by the bottom-minus-top differences, a bottom not below
// the top does nothing; with the panel closed the command is greyed.
TEST(ViewProcessing, TopAndBottomAppendsTheDifferences) {
    App a;
    CDelvora32View* v = a.Open(MakeProfile("topbottom.gpr2", 13));
    ASSERT_NE(v, nullptr);
    CF4Profile& p = v->Doc()->m_profile;
    EXPECT_FALSE(a.Enabled(v, 40048)) << "greyed without the sight panel";
    a.Run(v, 32804);
    ASSERT_NE(v->SightPanel(), nullptr);
    ASSERT_TRUE(a.Enabled(v, 40048));
    std::deque<int> picks = {30, 80, 90, 60};
    std::vector<QString> titles;
    // Each modal panel: the sample typed into its field, then its OK button.
    int pending = 0;
    QPointer<QWidget> last;
    std::function<void()> answer = [&] {
        if (pending <= 0)
            return;
        auto* d = qobject_cast<CVisirkaDlg*>(QApplication::activeModalWidget());
        if (!d || d == last) {
            QTimer::singleShot(5, answer);
            return;
        }
        last = d;
        titles.push_back(d->windowTitle());
        QLineEdit* field = d->SampleField();
        field->setText(QString::number(picks.front()));
        QTest::keyClick(field, Qt::Key_Return);
        picks.pop_front();
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        if (--pending > 0)
            QTimer::singleShot(0, answer);
    };
    CF4Profile ref(false);
    ASSERT_TRUE(ref.CopyFrom(p));
    pending = 2;
    QTimer::singleShot(0, answer);
    a.Run(v, 40048);
    pending = 0;
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], QString::fromUtf8("Выбери верх"));
    EXPECT_EQ(titles[1], QString::fromUtf8("Выбери низ"));
    ASSERT_EQ(p.m_header.nSamples, kSamples + 50);
    EXPECT_EQ(v->m_nSamples, kSamples + 50);
    for (int t : {0, 33}) {
        for (int s = 0; s < kSamples; s += 17)
            EXPECT_EQ(p.GetSample(t, s), ref.GetSample(t, s));
        // j = c..c+49 reads b + j - c and a + j - c, all below c here.
        for (int j = kSamples; j < kSamples + 50; j += 7)
            EXPECT_EQ(p.GetSample(t, j), ref.GetSample(t, 80 + j - kSamples) - ref.GetSample(t, 30 + j - kSamples));
    }
    pending = 2;
    QTimer::singleShot(0, answer);
    a.Run(v, 40048); // 90 over 60: nothing, no snapshot
    pending = 0;
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(p.m_header.nSamples, kSamples + 50);
    ASSERT_NE(v->SightPanel(), nullptr) << "the open panel stays";
    a.Run(v, 32804); // closes it
    QApplication::processEvents();
    EXPECT_FALSE(a.Enabled(v, 40048)) << "greyed again with the panel closed";
    a.Run(v, cmd::kEditUndo);
    EXPECT_EQ(p.m_header.nSamples, kSamples);
}

namespace {

// Every sample of every trace, each trace read whole (on disk a sample read
// alone comes from the trace the cache holds).
std::vector<float> TraceSamples(CF4Profile& p) {
    std::vector<float> v, row(size_t(p.m_nStride));
    for (int t = 0; t < p.m_header.nTraces; ++t) {
        EXPECT_TRUE(p.ReadTrace(row.data(), t));
        v.insert(v.end(), row.begin(), row.begin() + p.m_header.nSamples);
    }
    return v;
}

// Answers the two modal sight panels of «Верх и низ» with the samples given.
void AnswerTopAndBottom(int top, int bottom) {
    auto picks = std::make_shared<std::deque<int>>(std::deque<int>{top, bottom});
    auto last = std::make_shared<QPointer<QWidget>>();
    auto answer = std::make_shared<std::function<void()>>();
    *answer = [=] {
        if (picks->empty())
            return;
        auto* d = qobject_cast<CVisirkaDlg*>(QApplication::activeModalWidget());
        if (!d || d == *last) {
            QTimer::singleShot(5, *answer);
            return;
        }
        *last = d;
        QLineEdit* field = d->SampleField();
        field->setText(QString::number(picks->front()));
        QTest::keyClick(field, Qt::Key_Return);
        picks->pop_front();
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        if (!picks->empty())
            QTimer::singleShot(0, *answer);
    };
    QTimer::singleShot(0, *answer);
}

} // namespace

// Every processing command gives the same samples with the profile in
// memory and with its samples on disk ("Хранение рабочих данных в файле на
// диске"): «Верх и низ» read single samples from the cached trace and
// differed in 160 of 440 values.
TEST(ViewProcessing, EveryCommandGivesTheSameSamplesOnDiskAndInMemory) {
    struct Case {
        unsigned id;
        const char* what;
        std::function<void(App&, CDelvora32View*)> before;
    };
    const auto none = [](App&, CDelvora32View*) {};
    const Case cases[] = {
        {32806, "background removal", none},
        {32807, "envelope", none},
        {32811, "median", none},
        {32812, "trend", none},
        {32813, "aperture synthesis", none},
        {32863, "smoothing", none},
        {32865, "sharpening", none},
        {32871, "spectrum field", none},
        {270, "horizontal median", none},
        {271, "inversion correction", none},
        {40053, "lift", [](App&, CDelvora32View* v) { v->Doc()->m_profile.m_header.nFirstArrival = 70; }},
        {40100, "dewow",
         [](App&, CDelvora32View*) {
             OnNextDialog<CInputParametr>([](CInputParametr* d) { d->m_pValue1->setText("12.5"); });
         }},
        {40101, "moving average",
         [](App&, CDelvora32View*) {
             OnNextDialog<CInputParametr>([](CInputParametr* d) { d->m_pValue1->setText("5"); });
         }},
        {40048, "top and bottom",
         [](App& a, CDelvora32View* v) {
             if (!v->SightPanel())
                 a.Run(v, 32804);
             // The bottom's differences reach past the old samples' end.
             AnswerTopAndBottom(30, 150);
         }},
        {32880, "subtract file", none},
    };
    App a;
    Asker ask;
    const std::string path = MakeProfile("modes.gpr2", 21);
    const std::string base = MakeProfile("modes-base.gpr2", 22);
    // "Хранение рабочих данных в файле на диске".
    const auto toggle = [&a] {
        a.app.MainFrame()->UpdateCommands();
        QAction* disk = a.app.MainFrame()->Command(32840);
        ASSERT_NE(disk, nullptr);
        disk->trigger();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> result[2];
        int samples[2] = {0, 0};
        for (const bool onDisk : {false, true}) {
            if (AppOptions::Instance().dataOnDisk != onDisk)
                toggle();
            ASSERT_EQ(AppOptions::Instance().dataOnDisk.load(), onDisk);
            // A copy of its own each time: an open file would only be shown again.
            const std::string copy = TestPath(std::to_string(c.id) + (onDisk ? "-disk.gpr2" : "-memory.gpr2"));
            WriteBytes(copy, ReadBytes(path));
            CDelvora32View* v = a.Open(copy);
            ASSERT_NE(v, nullptr);
            CF4Profile& p = v->Doc()->m_profile;
            ASSERT_EQ(p.m_bInFile, onDisk);
            const std::vector<float> before = TraceSamples(p);
            c.before(a, v);
            if (c.id == 32880)
                ask.answers = {base};
            a.Run(v, c.id);
            result[onDisk] = TraceSamples(p);
            samples[onDisk] = p.m_header.nSamples;
            EXPECT_FALSE(SameBits(result[onDisk], before)) << "the command changed nothing";
        }
        EXPECT_EQ(samples[0], samples[1]);
        EXPECT_TRUE(SameBits(result[1], result[0]));
    }
    if (AppOptions::Instance().dataOnDisk)
        toggle();
}

// The gain dialog's Apply records the gain as applied; the replay sets the
// same gain curve, factor and windows on another profile.
TEST(ViewProcessing, RecordedGainStepReplaysTheAppliedGain) {
    App a;
    Asker ask;
    CDelvora32View* rec = a.Open(MakeProfile("gainrec.gpr2", 14));
    ASSERT_NE(rec, nullptr);
    a.Run(rec, 1286);
    a.Run(rec, 32798);
    CKrazDlg* dlg = rec->GainOwner()->Dialog();
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QSpinBox*>(QStringLiteral("gainFactor"))->setValue(20000);
    dlg->findChild<QPushButton*>(QStringLiteral("linear"))->click();
    dlg->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    a.Run(rec, 32798); // closes the dialog
    CProcScript& script = a.app.m_script;
    ASSERT_EQ(script.StepCount(), 1);
    script.SeekStep(0);
    EXPECT_EQ(script.CurId(), 32798);
    ASSERT_EQ(script.CurCount(), kSamples + 4);
    EXPECT_EQ(script.CurParams()[1], 20000);
    a.Run(rec, 1286); // the save dialog is cancelled: the script stays in memory
    EXPECT_TRUE(script.IsLoaded());

    CDelvora32View* other = a.Open(MakeProfile("gainplay.gpr2", 15));
    ASSERT_NE(other, nullptr);
    CF4Profile& p = other->Doc()->m_profile;
    CF4Profile& q = rec->Doc()->m_profile;
    EXPECT_NE(p.m_header.fGain, 20000.0f);
    a.Run(other, 215);
    EXPECT_EQ(p.m_header.fGain, 20000.0f);
    EXPECT_EQ(p.m_header.nAmpWinSize, q.m_header.nAmpWinSize);
    EXPECT_EQ(p.m_header.dwFlags & 0x3, q.m_header.dwFlags & 0x3);
    for (int i = 0; i < kSamples; i += 9)
        EXPECT_EQ(p.m_gain[i], q.m_gain[i]) << i;
    a.Run(other, cmd::kEditUndo);
    EXPECT_NE(p.m_header.fGain, 20000.0f);
}

// "Окно усиления 2" ("KrazType" 1) chosen in the processing options: the
// gain-profile file beside the profile becomes its gain curve; with that
// file missing the message names it and the curve stays as it was.
TEST(ViewProcessing, GainWindowKindOneLoadsTheGainFileBesideTheProfile) {
    WriteProfileInt("Ampcurve", "KrazType", 0);
    App a;
    const std::string with = MakeProfile("gainfile.gpr2", 16);
    AcProfileFile ac;
    ac.headBytes = 5;
    ac.mode = 1;
    ac.points = {{0, 0}, {40.0 / 140, 1}}; // 0 dB at the top, 40 dB at the bottom
    ASSERT_TRUE(ac.Write(TestPath("gainfile.1.ac")));
    auto chooseKind = [&](CDelvora32View* view, bool second) {
        OnNextDialog<CPredObrOpt>([second](CPredObrOpt* d) { (second ? d->m_pGain2 : d->m_pGain1)->click(); });
        a.Run(view, 32810);
    };
    CDelvora32View* v = a.Open(with);
    ASSERT_NE(v, nullptr);
    chooseKind(v, true);
    EXPECT_EQ(GetProfileInt("Ampcurve", "KrazType", 0), 1);
    const CF4Profile& p = v->Doc()->m_profile;
    for (int j : {0, kSamples / 2, kSamples - 1}) {
        const double want = std::pow(10.0, 2.0 * j / (kSamples - 1));
        EXPECT_NEAR(p.m_gain[j], want, want * 1e-4) << j;
    }
    chooseKind(v, false);

    CDelvora32View* w = a.Open(MakeProfile("nogain.gpr2", 17));
    ASSERT_NE(w, nullptr);
    const CF4Profile& q = w->Doc()->m_profile;
    const std::vector<float> before(q.m_gain, q.m_gain + kSamples);
    Messages().Clear();
    chooseKind(w, true);
    EXPECT_TRUE(Messages().Contains(TestPath("nogain.1.ac"))) << "the message names the file";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), q.m_gain)) << "the gain stays as it was";
}
