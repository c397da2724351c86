// The film of the block window in the running program: a block of twelve
// lines whose every depth has a level of its own, "Create AVI" through its
// command, the film checked by FFmpeg's tools (codec, rate, one frame per
// depth there and back) and its frames against the slices the window
// draws; the file name dialog cancelled, an existing film kept unless the
// user agrees, a film stopped half way, and the window closed by the user.
#include "BlockProgram.h"
#include "CreateAVIDlg.h"
#include "FileAsk.h"
#include "FilmProbe.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <filesystem>

using namespace dlv::test;

namespace {

constexpr int kFilmLines = 12, kFilmTraces = 21, kFilmSamples = 10;
constexpr unsigned kCreateAvi = 33215;

// A block saved as blocks/grid.prd whose slice k has the level (k - 5) x 3000
// everywhere, in a window small enough for a quick film.
struct FilmProgram {
    FilmProgram() {
        std::filesystem::create_directories(Dir());
        test::GridLine g;
        g.traces = kFilmTraces;
        g.samples = kFilmSamples;
        const auto paths = test::WriteGrid(Dir(), kFilmLines, g, 250,
                                           [](int, int, int k) { return float((k - kFilmSamples / 2) * 3000); });
        CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
        CDelvora32Doc3d::s_askSavePath = [](unsigned, const std::string&) { return Dir() + "/grid.prd"; };
        CCreateAVIDlg::s_openFilm = [this](const std::string& path) { opened.push_back(path); };
        WriteProfileInt("ProfSection", "Ddy", 250);
        WriteProfileInt("Sect3DView", "WidthProf", 200);
        WriteProfileInt("Sect3DView", "DepthProf", 150);
        WriteProfileInt("Sect3DView", "HeightProf", 100);
        EXPECT_TRUE(app.InitInstance({}, TestOptions()));
        app.MainFrame()->resize(720, 560);
        Run(57600);
        Run(207);
        Run(57604);
        DocEntry* e = app.ActiveEntry();
        e->frame->showMaximized();
        view = dynamic_cast<CDelvora32View3d*>(e->frame->widget());
        QApplication::processEvents();
    }
    ~FilmProgram() {
        for (auto& e : app.Documents())
            e->Document()->SetModifiedFlag(false);
        CDelvora32Doc3d::s_askProfiles = nullptr;
        CDelvora32Doc3d::s_askSavePath = nullptr;
        SetFileAsker(nullptr);
    }
    static std::string Dir() { return TestPath("blocks"); }
    static std::string Film() { return Dir() + "/grid.avi"; }
    void Run(unsigned id) { RunCommand(app, id); }
    // The film window after its command.
    CCreateAVIDlg* OpenFilmWindow() {
        Run(kCreateAvi);
        CCreateAVIDlg* d = view ? view->m_pAviDlg.data() : nullptr;
        EXPECT_TRUE(d && d->isVisible());
        return d;
    }
    CDelvora32App app;
    CDelvora32View3d* view = nullptr;
    std::vector<std::string> opened;
};

template <class W>
W* FilmChild(QWidget* d, const char* name) {
    W* w = d->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

void FilmClick(QWidget* d, const char* name) {
    if (auto* b = FilmChild<QAbstractButton>(d, name))
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
}

int Distance(QRgb a, const uint8_t* rgb) {
    return std::max({std::abs(qRed(a) - rgb[0]), std::abs(qGreen(a) - rgb[1]), std::abs(qBlue(a) - rgb[2])});
}

} // namespace

TEST(BlockFilm, EveryDepthThereAndBackAtThirtyFramesASecondShowsItsSlice) {
    if (!HaveTool("ffprobe") || !HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffprobe or ffmpeg is missing";
    FilmProgram prog;
    CDelvora32View3d* view = prog.view;
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->Doc()->m_bCollecting);
    CCreateAVIDlg* dlg = prog.OpenFilmWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->BaseName(), FilmProgram::Dir() + "/grid");
    FilmChild<QSpinBox>(dlg, "1322")->setValue(0);
    FilmChild<QSpinBox>(dlg, "1323")->setValue(kFilmSamples - 1);
    FilmChild<QSpinBox>(dlg, "1324")->setValue(30);
    FilmClick(dlg, "1259"); // there and back
    QSignalSpy done(dlg, &CCreateAVIDlg::filmFinished);
    FilmClick(dlg, "1268");
    ASSERT_TRUE(dlg->IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 300000));
    const std::string film = FilmProgram::Film();
    EXPECT_EQ(done.at(0).at(0).toString().toStdString(), film);
    EXPECT_EQ(prog.opened, std::vector<std::string>{film});
    EXPECT_TRUE(Messages().Contains("AVI file saved:\n   " + film));

    auto probe = ProbeFilm(film);
    EXPECT_EQ(probe["codec_name"], "cinepak");
    EXPECT_EQ(probe["codec_tag_string"], "cvid");
    EXPECT_EQ(probe["r_frame_rate"], "30/1");
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(2 * kFilmSamples));
    if (HaveTool("mediainfo")) {
        EXPECT_EQ(RunCapture("mediainfo --Inform='Video;%Format%|%FrameRate%' '" + film + "'"), "Cinepak|30.000\n");
    }

    // Each frame against the colour of its slice where the plan shows it.
    const int w = std::stoi(probe["width"]), h = std::stoi(probe["height"]);
    EXPECT_EQ(w % 4, 0);
    EXPECT_GE(w, view->viewport()->width());
    const auto frames = DecodeFilm(film, w, h);
    ASSERT_EQ(frames.size(), size_t(2 * kFilmSamples));
    const QPoint c = view->DeviceRect(view->m_rcPlan).center().toPoint();
    ASSERT_TRUE(QRect(0, 0, w, h).contains(c));
    std::vector<QRgb> slice;
    for (int d = 0; d < kFilmSamples; ++d) {
        ASSERT_TRUE(view->BuildSliceXY(d));
        slice.push_back(view->m_bmpXY.pixel(view->m_bmpXY.width() / 2, view->m_bmpXY.height() / 2));
    }
    const uint8_t deepest[3] = {uint8_t(qRed(slice.back())), uint8_t(qGreen(slice.back())), uint8_t(qBlue(slice.back()))};
    ASSERT_GT(Distance(slice.front(), deepest), 60) << "the slices differ enough to be told apart";
    for (int i = 0; i < 2 * kFilmSamples; ++i) {
        const int d = i < kFilmSamples ? i : 2 * kFilmSamples - 1 - i; // the last slice twice in a row
        const uint8_t* px = frames[size_t(i)].data() + (size_t(c.y()) * size_t(w) + size_t(c.x())) * 3;
        EXPECT_LE(Distance(slice[size_t(d)], px), 16) << "frame " << i << " depth " << d;
    }
    // No picture file beside the document, no leftover of the film.
    for (const std::string& f : ListDir(FilmProgram::Dir()))
        EXPECT_TRUE(f.ends_with(".gpr2") || f == "grid.prd" || f == "grid.avi") << f;
}

TEST(BlockFilm, CancelledNameKeptFilmAndAFilmStoppedHalfWayLeaveNoFile) {
    FilmProgram prog;
    ASSERT_NE(prog.view, nullptr);
    CCreateAVIDlg* dlg = prog.OpenFilmWindow();
    ASSERT_NE(dlg, nullptr);
    const std::string film = FilmProgram::Film();
    struct NoName final : IFileAsker {
        std::string Ask(const FileAsk& ask) override {
            asked = ask;
            return {};
        }
        FileAsk asked;
    } noName;
    SetFileAsker(&noName);
    Messages().Clear();
    // "Change file name" asks with the film's path; a cancel makes nothing.
    FilmClick(dlg, "1258");
    FilmClick(dlg, "1268");
    EXPECT_EQ(noName.asked.proposal, film);
    EXPECT_EQ(noName.asked.defExt, "avi");
    EXPECT_FALSE(dlg->IsBusy());
    EXPECT_FALSE(std::filesystem::exists(film));
    EXPECT_TRUE(Messages().messages.empty());

    // An existing film is replaced only after the question.
    FilmClick(dlg, "1258");
    WriteBytes(film, "old film");
    Messages().answers = {MsgAnswer::Cancel};
    FilmClick(dlg, "1268");
    EXPECT_FALSE(dlg->IsBusy());
    EXPECT_TRUE(Messages().Contains("Обнаружен файл " + film));
    ASSERT_FALSE(Messages().messages.empty());
    EXPECT_EQ(Messages().messages.back().caption, "Achtung!");
    EXPECT_EQ(ReadBytes(film), "old film");

    // Agreed, then stopped by Cancel once the first frame is written: the old
    // film stays, no part of the new one is left, the window closes.
    Messages().answers = {MsgAnswer::Ok};
    FilmChild<QSpinBox>(dlg, "1322")->setValue(0);
    QSignalSpy done(dlg, &CCreateAVIDlg::filmFinished);
    auto* progress = FilmChild<QProgressBar>(dlg, "1069");
    QObject::connect(progress, &QProgressBar::valueChanged, dlg, [&](int v) {
        if (v == 1)
            FilmClick(dlg, "cancel");
    });
    FilmClick(dlg, "1268");
    EXPECT_TRUE(dlg->IsBusy());
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 300000));
    EXPECT_EQ(done.at(0).at(0).toString(), QString());
    EXPECT_TRUE(prog.opened.empty());
    EXPECT_EQ(ReadBytes(film), "old film");
    for (const std::string& f : ListDir(FilmProgram::Dir()))
        EXPECT_TRUE(f.ends_with(".gpr2") || f == "grid.prd" || f == "grid.avi") << f;
    ASSERT_TRUE(QTest::qWaitFor([&] { return prog.view->m_pAviDlg.isNull(); }, 60000));

    // The command toggles the window; one the user closed is forgotten and
    // the next command opens a new one.
    ASSERT_NE(prog.OpenFilmWindow(), nullptr);
    prog.Run(kCreateAvi);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prog.view->m_pAviDlg.isNull(); }, 60000));
    dlg = prog.OpenFilmWindow();
    ASSERT_NE(dlg, nullptr);
    dlg->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prog.view->m_pAviDlg.isNull(); }, 60000));
    dlg = prog.OpenFilmWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());

    // A first depth past the last makes a film without frames, and says so.
    FilmChild<QSpinBox>(dlg, "1322")->setValue(5);
    FilmChild<QSpinBox>(dlg, "1323")->setValue(2);
    Messages().Clear();
    Messages().answers = {MsgAnswer::Ok}; // the old film may go
    QSignalSpy empty(dlg, &CCreateAVIDlg::filmFinished);
    FilmClick(dlg, "1268");
    ASSERT_TRUE(QTest::qWaitFor([&] { return empty.count() == 1; }, 60000));
    EXPECT_EQ(empty.at(0).at(0).toString().toStdString(), film);
    EXPECT_TRUE(Messages().Contains("AVI file saved:\n   " + film));
    EXPECT_EQ(ReadBytes(film).substr(0, 4), "RIFF");
}
