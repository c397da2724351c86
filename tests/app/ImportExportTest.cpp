// Other makers' files through the running program: the File menu's import
// commands and the profile window's exports, each through its QAction with
// the file dialog answered as a user would, the results read back by the
// program itself and by independent readers.
#include "DialogDriver.h"
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "DemoProfile.h"
#include "DztFile.h"
#include "MainFrame.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "TestEnv.h"
#include "ImportTestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include "ImportGPSDlg.h"
#include "Settings.h"

#include <QImage>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

using namespace dlv;
using dlv::test::Messages;
using dlv::test::ReadBytes;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

// Fresh options for the app that a test builds, with both switches off so that all tests here
// start it in the same way.
CDelvora32App::Options TestOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// What the dialog showed when the test answered it.
struct SeenDialog {
    // Set on the first tick that finds a visible file dialog, together with the fields below;
    // until then those hold nothing from a dialog.
    bool shown = false;
    bool save = false;
    QStringList filters;
    // The first file name the dialog offered before the test typed anything, or an empty string if
    // it offered none.
    QString suffix, selected;
    // Answers while the command runs; goes with this record.
    std::unique_ptr<QTimer> timer;
};

// Answers the next file dialog with path (empty: cancel), as a user typing
// the name and pressing the button.
std::unique_ptr<SeenDialog> AnswerFileDialog(const QString& path) {
    // The caller has to hold the returned record until the command is over. The timer's handler
    // writes through the plain pointer seen, and the record owns the timer, so destroying the
    // record ends the ticks along with the memory they write to.
    auto seenOwner = std::make_unique<SeenDialog>();
    SeenDialog* seen = seenOwner.get();
    seen->timer = std::make_unique<QTimer>();
    QTimer* timer = seen->timer.get();
    timer->setInterval(20);
    // Shared because the handler goes on counting after this function has returned.
    auto ticks = std::make_shared<int>(0);
    // Answers until the dialog has gone: the dialog may refuse an answer
    // given before its folder was read, and then it is given again.
    QObject::connect(timer, &QTimer::timeout, [timer, seen, path, ticks] {
        // The command blocks inside the dialog's own event loop, and that loop delivers the ticks.
        // The modal widget is looked up afresh on each tick, since a message box may have come on
        // top of the file dialog or the dialog may have closed.
        QWidget* modal = QApplication::activeModalWidget();
        auto* dlg = qobject_cast<QFileDialog*>(modal);
        // The dialog's own "file not found" when it had not read the folder
        // yet: closed, and the answer given again.
        if (seen->shown && modal && !dlg && qobject_cast<QFileDialog*>(modal->parentWidget())) {
            // The box is known here only as a QWidget, so its slot is called by name. The file
            // dialog is left alone on this tick and gets the path again on a later one.
            QMetaObject::invokeMethod(modal, "reject");
            return;
        }
        if (!dlg || !dlg->isVisible()) {
            // Done, or no dialog came (the test fails on seen->shown): nothing waits.
            if (seen->shown || ++*ticks > 1500)
                timer->stop();
            return;
        }
        // Recorded once and before the path is typed, because typing changes what selectedFiles()
        // gives. A second attempt at answering leaves the record as it is.
        if (!seen->shown) {
            seen->shown = true;
            seen->save = dlg->acceptMode() == QFileDialog::AcceptSave;
            seen->filters = dlg->nameFilters();
            seen->suffix = dlg->defaultSuffix();
            seen->selected = dlg->selectedFiles().value(0);
        }
        if (path.isEmpty()) {
            dlg->reject();
            return;
        }
        // The whole path typed into the name box, then Enter.
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        // The name box is found by the object name that Qt's own widget dialog gives it. If it is
        // not there on this tick, the next tick looks again.
        if (!edit)
            return;
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    timer->start();
    return seenOwner;
}

// Tells success by the number of documents: if the command added one, the last in the list is
// returned, otherwise nullptr, which covers both a refused file and a cancelled dialog. The
// pointer belongs to the app, so it must not be used after that document is closed.
CDelvora32Doc* RunImport(CDelvora32App& app, unsigned id, const std::string& path,
                         std::unique_ptr<SeenDialog>* seenOut = nullptr) {
    const size_t before = app.Documents().size();
    // The answer has to be armed before trigger(), which does not return until the dialog has
    // closed.
    std::unique_ptr<SeenDialog> seen = AnswerFileDialog(QString::fromStdString(path));
    app.MainFrame()->UpdateCommands();
    QAction* a = app.MainFrame()->Command(id);
    EXPECT_TRUE(a && a->isEnabled());
    // A fatal gtest assertion needs a function returning void, so a missing action is only
    // reported above and has to be tested again before use.
    if (a)
        a->trigger();
    EXPECT_TRUE(seen->shown) << "command " << id << " asks for its file";
    // The timer is destroyed before the record is handed on, so a late tick cannot answer the
    // dialog of the test's next command. The recorded fields stay readable.
    seen->timer.reset();
    if (seenOut)
        *seenOut = std::move(seen);
    if (app.Documents().size() == before)
        return nullptr;
    return app.Documents().back()->doc.get();
}

// For commands that work on the open profile, imports into it included. Unlike RunImport it tells
// nothing of the outcome: the test has to look at the written file, the profile or the messages. A
// missing action ends this helper but not the calling test.
void RunExport(CDelvora32App& app, unsigned id, const std::string& path,
               std::unique_ptr<SeenDialog>* seenOut = nullptr) {
    std::unique_ptr<SeenDialog> seen = AnswerFileDialog(QString::fromStdString(path));
    app.MainFrame()->UpdateCommands();
    QAction* a = app.MainFrame()->Command(id);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isEnabled());
    a->trigger();
    EXPECT_TRUE(seen->shown);
    seen->timer.reset();
    if (seenOut)
        *seenOut = std::move(seen);
}

// Header fields are fixed arrays that may be filled to the last byte without a terminator, so the
// length is bounded by n: "400MHz" in a longer field gives 6 characters, a full 12-byte field
// gives 12.
std::string Field(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }

// Looks at every third pixel in both directions, about a ninth of the image: 267 x 200 points for
// 800 x 600. A page of one colour gives 1 and a null image gives 0, which is why the callers ask
// for more than 20.
int DistinctColours(const QImage& img) {
    QSet<QRgb> set;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            set.insert(img.pixel(x, y));
    return int(set.size());
}

} // namespace

TEST(DztCommands, TheSampleOpensThroughTheFileMenuAndTheWindowShowsIt) {
    const std::string samples = dlv::test::SamplesDir();
    if (samples.empty())
        GTEST_SKIP() << "../shared/samples is absent";
    const std::string path = samples + "/dzt/FILE____032.DZT";
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    std::unique_ptr<SeenDialog> seen;
    CDelvora32Doc* doc = RunImport(app, 33121, path, &seen);
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(seen->save);
    EXPECT_EQ(seen->suffix, "dzt");
    EXPECT_EQ(seen->filters.value(0), "DZT files (*.dzt)");

    // 1040 traces of 512 two-byte samples; the offset worked out further down relies on this
    // layout.
    EXPECT_EQ(doc->m_nTraceCount, 1040);
    EXPECT_EQ(doc->m_nSampleCount, 512);
    const F4ProfileHeader& h = doc->m_profile.m_header;
    EXPECT_EQ(h.nTimeRange, 48);
    EXPECT_FLOAT_EQ(h.fEpsilon, 6.0f);
    EXPECT_EQ(Field(h.szAntenna, sizeof h.szAntenna), "400MHz");
    EXPECT_EQ(h.nStepX, 20) << "50 scans per metre";
    EXPECT_EQ(h.nScanMode, 2);
    // The step of 1000 / 50 = 20 mm carries through to the traces: 100 x 20 = 2000.
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[100].nPosition, 2000);
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[5].nChannel, 1);
    // The new document lies beside the source under the same name with the extension gpr2, so
    // saving it does not aim at the DZT file.
    EXPECT_EQ(doc->GetPathName(), samples + "/dzt/FILE____032.gpr2");
    EXPECT_FALSE(doc->CanUndo());
    EXPECT_TRUE(Messages().Contains("400MHz: NChanals=1, NTraces=1040, NSamples=512, NBits=16"));

    // Sample 40 of scan 300, straight from the file: 16-bit words with zero at 32768.
    const std::string bytes = ReadBytes(path);
    // 1024 header bytes, then 300 scans of 512 samples and 40 more, 2 bytes each: 1024 + 153640 x
    // 2 = 308304.
    const size_t at = 1024 + (300 * 512 + 40) * 2;
    // The low byte comes first. The casts to uint8_t matter where char is signed: a byte of 0x80
    // or more would otherwise be widened with ones and spoil the word.
    const int word = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8;
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(300, 40), float(word - 32768));

    // The window shows the profile: an image of the data, not an empty page.
    auto* view = qobject_cast<CDelvora32View*>(app.Documents().back()->frame->widget());
    ASSERT_NE(view, nullptr);
    view->resize(800, 600);
    // Painting waits for the event loop, so the pending events are run before the image is read.
    QApplication::processEvents();
    EXPECT_FALSE(view->m_image.isNull());
    // This looks at the image kept in memory and the next line at what the widget paints, so a
    // good image that does not reach the window is noticed too.
    EXPECT_GT(DistinctColours(view->m_image), 20);
    EXPECT_GT(DistinctColours(view->grab().toImage()), 20);
    // The DZT import keeps its folder under the same key as the SRS import, tested further down.
    EXPECT_EQ(GetProfileString("VedIzevo Init", "SRSfolder", ""), samples + "/dzt");
}

TEST(DztCommands, ExportThenImportGivesTheSamplesAndHeaderBack) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 40, 300));
    src.m_header.nTimeRange = 64;
    // A step of 50 mm has to go out as 1000 / 50 = 20 scans per metre and come back as 50.
    src.m_header.nStepX = 50;
    src.m_header.fEpsilon = 9.0f;
    // Cyrillic letters, so the round trip also covers a name outside ASCII.
    std::strcpy(src.m_header.szAntenna, "АБ-400");
    const std::string gpr = TestPath("line.gpr2");
    ASSERT_TRUE(src.SaveFile(gpr));

    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    const std::string out = TestPath("line.DZT");
    std::unique_ptr<SeenDialog> seen;
    RunExport(app, 33123, out, &seen);
    EXPECT_TRUE(seen->save);
    EXPECT_TRUE(seen->selected.endsWith("line.DZT")) << seen->selected.toStdString();

    const std::string bytes = ReadBytes(out);
    // 1024 + 40 x 1024 = 41984 bytes. The length is asserted because the reads below go by offset
    // without a check of their own.
    ASSERT_EQ(bytes.size(), size_t(1024 + 40 * 512 * 2)) << "300 samples go out as 512";
    // Points into bytes, which has to stay alive and unchanged while h is used.
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    uint16_t words[512];
    std::memcpy(words, h, sizeof words);
    // The checksum lies inside the 1024 bytes it covers, in word 63. It is taken out and the word
    // set to zero before the sum is formed again, as a sum over its own value would not match.
    const uint16_t stored = words[63];
    words[63] = 0;
    EXPECT_EQ(stored, uint16_t(DztChecksum(words, 512)));
    EXPECT_EQ(DztU16(h, dzt::kTag), 0x00FF);
    EXPECT_EQ(DztU16(h, dzt::kSamples), 512);
    EXPECT_EQ(DztU16(h, dzt::kBits), 16);
    EXPECT_FLOAT_EQ(DztF32(h, dzt::kScansPerMetre), 20.0f);
    EXPECT_EQ(h[dzt::kFlags], 1);
    EXPECT_EQ(h[dzt::kChannelMask], 1);
    // Sample 300 of the first scan, at byte 1624, is the first one past the profile's own 300.
    // Zero is stored as 32768 in unsigned 16-bit words.
    EXPECT_EQ(DztU16(h, 1024 + 2 * 300), 0x8000) << "the padding of a scan is zero";
    EXPECT_EQ(Field(reinterpret_cast<const char*>(h + dzt::kName), 12), "line.gpr2");

    CDelvora32Doc* back = RunImport(app, 33121, out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_nTraceCount, 40);
    // The padding is not taken off again: a profile of 300 samples returns with 512.
    EXPECT_EQ(back->m_nSampleCount, 512);
    EXPECT_EQ(back->m_profile.m_header.nTimeRange, 64);
    EXPECT_EQ(back->m_profile.m_header.nStepX, 50);
    EXPECT_FLOAT_EQ(back->m_profile.m_header.fEpsilon, 9.0f);
    EXPECT_EQ(Field(back->m_profile.m_header.szAntenna, 40), "АБ-400");
    CDelvora32Doc* orig = app.Documents()[0]->doc.get();
    for (int t : {0, 17, 39})
        for (int s : {0, 99, 299}) {
            // The export drops the fraction towards zero and limits to 16 bits, so the original is
            // treated likewise before comparing: 12.7 gives 12, -12.7 gives -12 and 40000 gives
            // 32767.
            const float v = std::clamp(std::trunc(orig->m_profile.GetSample(t, s)), -32768.0f, 32767.0f);
            EXPECT_EQ(back->m_profile.GetSample(t, s), v) << t << " " << s;
        }
    EXPECT_EQ(back->m_profile.m_pTraceHeaders[10].nPosition, 500);
}

TEST(DztCommands, ACraftedHeaderGivesNoDocument) {
    // 5 channels, 12 bits, no samples, and a header alone.
    struct Case {
        const char* name;
        int channels, bits, samples;
        size_t scans;
    };
    // Each row differs from a readable file in one respect: the channel count, the sample width,
    // the samples per scan or the missing scans. A refusal can thus be laid to that one value.
    const Case cases[] = {{"five", 5, 16, 8, 4}, {"twelve", 1, 12, 8, 4}, {"nosamples", 1, 16, 0, 4},
                          {"headeronly", 1, 16, 512, 0}};
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    for (const Case& c : cases) {
        const std::string path = TestPath(std::string(c.name) + ".dzt");
        WriteBytes(path, test::DztBytes(c.channels, c.bits, c.samples, c.scans));
        EXPECT_EQ(RunImport(app, 33121, path), nullptr) << c.name;
    }
    // The app was started without a file, so a count of zero shows that no refused import left a
    // half-made document behind.
    EXPECT_EQ(app.Documents().size(), 0u);
    // Outside input of another format: refused without a crash.
    const std::string samples = dlv::test::SamplesDir();
    if (!samples.empty())
        EXPECT_EQ(RunImport(app, 33121, samples + "/dt1/XLINE00.DT1"), nullptr);
}

TEST(SegyCommands, ImportAndExportThroughTheMenusReadBackBySegyio) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 30, 200));
    src.m_header.nTimeRange = 100;
    const std::string gpr = TestPath("road.gpr2");
    ASSERT_TRUE(src.SaveFile(gpr));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    const std::string out = TestPath("road.sgy");
    std::unique_ptr<SeenDialog> seen;
    RunExport(app, 32870, out, &seen);
    EXPECT_TRUE(seen->selected.endsWith("road.sgy")) << seen->selected.toStdString();
    EXPECT_EQ(seen->suffix, "sgy");
    EXPECT_EQ(seen->filters.value(0), "SEGY профили (*.seg *.sgy)");
    EXPECT_EQ(GetProfileString("VedIzevo Init", "SEGYfolder", ""), "") << "kept in the document until it goes";
    // The test folder is passed as the document's own, while the setting above is still empty: the
    // two are kept apart as long as the document is open.
    EXPECT_EQ(app.Documents()[0]->doc->m_strSegyFolder, test::TestDir());

    CDelvora32Doc* orig = app.Documents()[0]->doc.get();
    // segyio reads the layout; the samples of code 1 are this program's IEEE
    // floats (segyio would take them as IBM), so they are unpacked by offset.
    const std::string check = test::RunPython(
        "import segyio,struct,sys\n"
        "with segyio.open(sys.argv[1], ignore_geometry=True, endian='little') as f:\n"
        "    n = len(f.samples)\n"
        "    print(f.tracecount, n, f.bin[segyio.BinField.Interval], f.header[3][segyio.TraceField.TRACE_SEQUENCE_LINE])\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "at = lambda t, k: 3600 + t * (240 + 4 * n) + 240 + 4 * k\n"
        "print(struct.unpack_from('<f', raw, at(7, 50))[0], struct.unpack_from('<f', raw, at(29, 199))[0])\n",
        out);
    // RunPython answers "skip" when it cannot run the script. The round trip below does not
    // replace the outside reader, so this counts as a failure.
    if (check == "skip")
        FAIL() << "/usr/bin/python3 with segyio is missing (packages.txt installs it)";
    // The script prints four whole numbers and two samples. Its offsets count 3600 bytes of file
    // headers, then 240 header bytes and 4n sample bytes per trace: sample 50 of trace 7 with n =
    // 200 lies at 3600 + 7 x 1040 + 240 + 200 = 11320.
    std::istringstream in(check);
    int traces = 0, nsamples = 0, interval = 0, seq = 0;
    double a = 0, b = 0;
    in >> traces >> nsamples >> interval >> seq >> a >> b;
    // Error text in place of numbers stops the stream here, and the text is shown, instead of
    // comparing zeros below.
    ASSERT_FALSE(in.fail()) << check;
    EXPECT_EQ(traces, 30);
    EXPECT_EQ(nsamples, 200);
    // Whole-number division: 100000 / 256 = 390. The divisor is 256 although these traces hold 200
    // samples.
    EXPECT_EQ(interval, 100 * 1000 / 256);
    // The script reads header 3, the fourth trace, and the sequence numbers count from 1.
    EXPECT_EQ(seq, 4);
    EXPECT_FLOAT_EQ(float(a), orig->m_profile.GetSample(7, 50));
    EXPECT_FLOAT_EQ(float(b), orig->m_profile.GetSample(29, 199));

    // And back in through File > Import.
    CDelvora32Doc* back = RunImport(app, 32869, out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_nTraceCount, 30);
    EXPECT_EQ(back->m_nSampleCount, 200);
    EXPECT_FLOAT_EQ(back->m_profile.GetSample(7, 50), orig->m_profile.GetSample(7, 50));
    // Unlike the DZT import, this one names the new document with the extension gpr.
    EXPECT_EQ(back->GetPathName(), TestPath("road.gpr"));
    // The import shows the file's text header, where the export had put the name of the source
    // profile.
    EXPECT_TRUE(Messages().Contains("This file was converted from road.gpr2"));
}

TEST(SegyCommands, TheRealSamplesImportAndABrokenFileGivesNoDocument) {
    const std::string samples = dlv::test::SamplesDir();
    if (samples.empty())
        GTEST_SKIP() << "../shared/samples is absent";
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CDelvora32Doc* f3 = RunImport(app, 32869, samples + "/segy/f3.sgy");
    ASSERT_NE(f3, nullptr);
    EXPECT_EQ(f3->m_nTraceCount, 414);
    EXPECT_EQ(f3->m_nSampleCount, 75);
    // Known values of the sample, one negative and one positive, so that a wrong byte order or a
    // lost sign shows.
    EXPECT_EQ(f3->m_profile.GetSample(10, 25), -1170);
    EXPECT_EQ(f3->m_profile.GetSample(10, 30), 5198);
    EXPECT_EQ(RunImport(app, 32869, samples + "/segy/text.sgy"), nullptr);
    // Only the first import counts; the refused text file adds nothing to the list.
    EXPECT_EQ(app.Documents().size(), 1u);
    // A cancelled dialog makes nothing either.
    EXPECT_EQ(RunImport(app, 32869, ""), nullptr);
}

// Files that cannot be read, through File > Import and File > Open: one
// message each, naming the file and the reason; the open profile is as it was.
TEST(RefusedFiles, EachSaysWhyAndTheOpenProfileStaysAsItWas) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 20, 64));
    const std::string gpr = TestPath("mine.gpr2");
    ASSERT_TRUE(src.SaveFile(gpr));
    // Used in two ways: the cut profiles below are made from its first bytes, and at the end the
    // file on disk is compared with it.
    const std::string saved = ReadBytes(gpr);
    std::string text;
    // The line is 50 characters long, so 80 of them make exactly 4000. That is more than the
    // headers of DZT and SEG-Y, so the text is refused for its contents and not for its length.
    // The 8307 bits expected below come from it: characters 6 and 7, "s" and a space, read as
    // 0x2073.
    while (text.size() < 4000)
        text += "This is a plain text file, not a radar recording.\n";
    struct Case {
        unsigned command;
        // With an empty name the field bytes holds the path of an existing file instead of
        // contents, and nothing is written.
        std::string name, bytes, says;
    };
    // The lengths lie just below or between the limits: 3599 is one byte less than the SEG-Y
    // headers, 200 ends inside the 512-byte profile header, and 812 ends after it but before the
    // data.
    std::vector<Case> cases = {
        {33121, "zero.dzt", "", "не открыт как DZT: он короче заголовка DZT (0 байт из 1024)"},
        {33121, "text.dzt", text, "не открыт как DZT: в заголовке 8307 бит на отсчёт"},
        {33121, "short.dzt", test::DztBytes(1, 16, 512, 3).substr(0, 700), "он короче заголовка DZT (700 байт из 1024)"},
        {32869, "short.sgy", std::string(3599, ' '), "не открыт как SEG-Y: он короче заголовков SEG-Y и одной трассы (3599 байт)"},
        {32869, "text.sgy", text.substr(0, 3650), "не открыт как SEG-Y: код формата отсчётов"},
        {cmd::kFileOpen, "header.gpr2", saved.substr(0, 200), "не открыт: он обрезан внутри заголовка профиля (200 байт из 512)"},
        {cmd::kFileOpen, "palette.gpr2", saved.substr(0, 512 + 300), "не открыт: он обрезан сразу после заголовка профиля"},
    };
    const std::string samples = dlv::test::SamplesDir();
    if (!samples.empty())
        cases.push_back({32869, "", samples + "/segy/text.sgy", "не открыт как SEG-Y: он короче заголовков SEG-Y и одной трассы (3600 байт)"});
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    ASSERT_EQ(app.Documents().size(), 1u);
    for (const Case& c : cases) {
        const std::string path = c.name.empty() ? c.bytes : TestPath(c.name);
        SCOPED_TRACE(path);
        if (!c.name.empty())
            WriteBytes(path, c.bytes);
        // Cleared for each file, so the count of one below covers this import alone.
        Messages().Clear();
        EXPECT_EQ(RunImport(app, c.command, path), nullptr);
        ASSERT_EQ(Messages().messages.size(), 1u) << (Messages().messages.empty() ? "" : Messages().messages[0].text);
        // rfind from position 0 can match nowhere but at the start, so this asks whether the text
        // begins with the file's name, while the next line finds the reason anywhere.
        EXPECT_EQ(Messages().messages[0].text.rfind("Файл " + path + " ", 0), 0u) << Messages().messages[0].text;
        EXPECT_NE(Messages().messages[0].text.find(c.says), std::string::npos) << Messages().messages[0].text;
        // Asserted, as the next line reads the first document. That one is the profile opened at
        // the start, known by its 20 traces.
        ASSERT_EQ(app.Documents().size(), 1u);
        EXPECT_EQ(app.Documents()[0]->doc->m_nTraceCount, 20);
    }
    EXPECT_EQ(ReadBytes(gpr), saved);
    // Plain return and not a skip: the checks that need no sample have already been made.
    if (samples.empty())
        return;
    // A DZT cut inside its data opens with its whole scans, and says so.
    const std::string dzt = ReadBytes(samples + "/dzt/FILE____032.DZT");
    const std::string cut = TestPath("cut.dzt");
    // A scan takes 512 x 2 = 1024 bytes. After the header come 243 whole scans and 500 bytes of
    // the next, which is why the message speaks of 243 out of 244.
    WriteBytes(cut, dzt.substr(0, 1024 + 243 * 1024 + 500));
    Messages().Clear();
    CDelvora32Doc* doc = RunImport(app, 33121, cut);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 243);
    EXPECT_TRUE(Messages().Contains("Файл " + cut + " обрезан: прочитано 243 трасс из 244"));
    // The new document was added behind the open profile, which keeps its place and its traces.
    EXPECT_EQ(app.Documents()[0]->doc->m_nTraceCount, 20);
}

// Other makers' SEG-Y layouts through File > Import: extended textual
// headers, a negative interval, a coordinate scalar, a cut file.
TEST(SegyCommands, ExtendedTextScalarAndCutFilesThroughTheMenu) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    // A prefix for file names and not a folder: the script and the loop below add the name and
    // ".sgy" to it.
    const std::string dir = TestPath("segyio-");
    // Writes both files with 2-byte samples, where sample j of trace i is i * 10 + j, then reads
    // them back with segyio: trace 3, sample 5 is 35. The first has four extended text headers in
    // front of its traces, the second a negative interval.
    const std::string made = test::RunPython(
        "import segyio, numpy as np, sys\n"
        "for name, ext, hdt in (('multi', 4, 4000), ('negative', 0, -2000)):\n"
        "    layout = segyio.spec(); layout.format = 3; layout.samples = range(6); layout.tracecount = 4\n"
        "    layout.ext_headers = ext\n"
        "    with segyio.create(sys.argv[1] + name + '.sgy', layout) as f:\n"
        "        for k in range(ext):\n"
        "            f.text[k + 1] = b'C 1 EXTENDED %d' % k\n"
        "        f.bin.update(hdt=hdt)\n"
        "        for i in range(4):\n"
        "            f.header[i] = {segyio.TraceField.TRACE_SAMPLE_COUNT: 6,\n"
        "                           segyio.TraceField.SourceGroupScalar: -1000, segyio.TraceField.GroupX: 250 * i}\n"
        "            f.trace[i] = np.array([i * 10 + j for j in range(6)], dtype=np.int16)\n"
        "    with segyio.open(sys.argv[1] + name + '.sgy', ignore_geometry=True) as f:\n"
        "        print(f.tracecount, int(f.trace[3][5]))\n",
        dir);
    if (made == "skip")
        FAIL() << "/usr/bin/python3 with segyio is missing (packages.txt installs it)";
    // If segyio itself does not get four traces and 35 from each file, the inputs are wrong and
    // the imports below would prove nothing.
    ASSERT_EQ(made, "4 35\n4 35\n");
    for (const char* name : {"multi", "negative"}) {
        SCOPED_TRACE(name);
        Messages().Clear();
        CDelvora32Doc* doc = RunImport(app, 32869, dir + name + ".sgy");
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_nTraceCount, 4);
        EXPECT_EQ(doc->m_nSampleCount, 6);
        EXPECT_EQ(doc->m_profile.GetSample(3, 5), 35.0f);
        EXPECT_EQ(doc->m_profile.GetSample(2, 1), 21.0f);
        // Both files must give a positive range, the one with the interval of -2000 too.
        EXPECT_GT(doc->m_profile.m_header.nTimeRange, 0);
        EXPECT_EQ(doc->m_profile.m_header.nStepX, 250) << "group X 250 apart, scalar -1000: 0.25 m";
        EXPECT_EQ(Messages().messages.size(), 1u) << "only the text header";
    }
    const std::string samples = dlv::test::SamplesDir();
    if (samples.empty())
        GTEST_SKIP() << "../shared/samples is absent";
    // f3 cut inside its last trace: 413 whole traces of 75 samples, and a word of the rest.
    const std::string f3 = ReadBytes(samples + "/segy/f3.sgy");
    const std::string cut = TestPath("f3cut.sgy");
    // A trace takes at least its 240 header bytes, so removing 200 bytes from the end spoils the
    // last trace and leaves the 413 before it whole.
    WriteBytes(cut, f3.substr(0, f3.size() - 200));
    Messages().Clear();
    CDelvora32Doc* doc = RunImport(app, 32869, cut);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 413);
    EXPECT_EQ(doc->m_nSampleCount, 75);
    // The same value as in the uncut file: the cut changes nothing in the traces before it.
    EXPECT_EQ(doc->m_profile.GetSample(10, 30), 5198);
    // The file does not count its traces: the word names the trace cut, not a total.
    EXPECT_TRUE(Messages().Contains("Файл " + cut + " обрезан внутри трассы 414: прочитаны полные трассы до неё (413)"))
        << Messages().messages.size();
    // segyio's broken.sgy: two extended text headers, then three whole traces of four.
    const std::string broken = samples + "/segy/broken.sgy";
    Messages().Clear();
    CDelvora32Doc* part = RunImport(app, 32869, broken);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->m_nTraceCount, 3);
    EXPECT_EQ(part->m_nSampleCount, 4);
    EXPECT_TRUE(Messages().Contains("Файл " + broken + " обрезан внутри трассы 4: прочитаны полные трассы до неё (3)"));
}

TEST(ProfileWindowExports, XlsCsvAndGpxAreInTheMenuAndReadBackByIndependentReaders) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 12, 40));
    // A georeferenced line running north: 1 m between traces.
    src.m_header.dwFlags |= F4F_GEOREF;
    // The reference point is kept in minutes of arc: 55.75 degrees are 3345 minutes.
    src.m_header.dRefLatitude = 55.75 * 60;
    src.m_header.dRefLongitude = 37.62 * 60;
    // One trace a second: the track keeps one point a second.
    const FileTime start = Join(src.m_pTraceHeaders[0].ftTime);
    for (int t = 0; t < 12; ++t) {
        src.m_pTraceHeaders[size_t(t)].nY = t * 1000;
        // FileTime counts in steps of 100 ns, so one second is 10000000.
        src.m_pTraceHeaders[size_t(t)].ftTime = Split(start + FileTime(t) * 10000000);
    }
    const std::string gpr = TestPath("geo.gpr2");
    ASSERT_TRUE(src.SaveFile(gpr));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();

    // XLS: no dialog, beside the profile.
    app.MainFrame()->UpdateCommands();
    ASSERT_TRUE(app.MainFrame()->Command(33148)->isEnabled());
    app.MainFrame()->Command(33148)->trigger();
    // One title row and 12 traces make 13 rows; the position and 40 samples make 41 columns. Row
    // 6, column 11 is therefore trace 5, sample 10, as compared below.
    const std::string xls = test::RunPython(
        "import sys,xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "print(s.nrows, s.ncols, s.cell_value(0, 0), s.cell_value(6, 11))\n",
        gpr + ".xls");
    if (xls != "skip") {
        char want[128];
        // One decimal, as in the cell. Python prints a whole float as 12.0, which is also what the
        // format 'f' with one decimal gives, so the texts can be compared directly.
        std::snprintf(want, sizeof want, "13 41 Положение(см) %s\n",
                      QString::number(double(doc->m_profile.GetSample(5, 10)), 'f', 1).toStdString().c_str());
        EXPECT_EQ(xls, want);
    }

    // CSV: one line of numbers per trace, UTF-16.
    const std::string csv = TestPath("geo.csv");
    RunExport(app, 231, csv);
    // There is no title row here: row 3 is trace 3. Its first column is the position and the
    // samples start at column 1, so column 40 is sample 39.
    const std::string rows = test::RunPython(
        "import csv,sys\n"
        "r = list(csv.reader(open(sys.argv[1], encoding='utf-16-le', newline='')))\n"
        "print(len(r), float(r[3][0]), float(r[3][1]), float(r[3][40]))\n",
        csv);
    if (rows != "skip") {
        std::istringstream in(rows);
        int n = 0;
        double pos = 0, s0 = 0, s39 = 0;
        in >> n >> pos >> s0 >> s39;
        ASSERT_FALSE(in.fail()) << rows;
        EXPECT_GE(n, 12);
        EXPECT_EQ(pos, 60) << "trace 3 at 3 x 20 mm";
        EXPECT_FLOAT_EQ(float(s0), doc->m_profile.GetSample(3, 0));
        EXPECT_FLOAT_EQ(float(s39), doc->m_profile.GetSample(3, 39));
    }

    // GPX: one track point per trace at the trace's coordinates.
    const std::string gpx = TestPath("geo.gpx");
    RunExport(app, 33224, gpx);
    const std::string track = test::RunPython(
        "import gpxpy,sys\n"
        "g = gpxpy.parse(open(sys.argv[1]))\n"
        "p = [q for t in g.tracks for s in t.segments for q in s.points]\n"
        "print(len(p), round(p[0].latitude, 5), round(p[0].longitude, 5), '%.6f' % (p[11].latitude - p[0].latitude))\n",
        gpx);
    if (track == "skip")
        FAIL() << "/usr/bin/python3 with xlrd, gpxpy is missing (packages.txt installs it)";
    // The line runs north, so the longitude stays and the latitude grows by 11 m from trace 0 to
    // trace 11: 11 / 111194.93 metres per degree is 0.000099.
    EXPECT_EQ(track, "12 55.75 37.62 " + QString::number(11.0 / 111194.93, 'f', 6).toStdString() + "\n") << track;
}

TEST(ProfileWindowImports, CsvSamplesReplaceTheTracesOfTheProfile) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 4, 16));
    const std::string gpr = TestPath("csv.gpr2");
    ASSERT_TRUE(src.SaveFile(gpr));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();
    struct Case {
        const char* name;
        std::string bytes;
        bool imported;
    };
    // The first number of a line is not a sample: "5;0.1;0.2;0.3" gives its trace three samples
    // and "3;4" gives one, the 4. The text is turned into bytes below as it lies in memory, two
    // per character.
    const std::u16string wide = u"5;0.1;0.2;0.3\r\n1;2\r\n3;4\r\n7;8\r\n";
    const Case cases[] = {
        {"eight.csv", "5;0.1;0.2;0.3\n1,2\n3,4\n7,8\n", true},
        {"wide.csv", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2), true},
        {"two.csv", "5;0.1\n6;0.2\n", false},
    };
    // The profile is shared by all rows, so it is filled with 99 anew for each. A sample that the
    // import neither set nor cleared then shows as 99.
    for (const Case& c : cases) {
        for (int t = 0; t < 4; ++t)
            for (int s = 0; s < 16; ++s)
                doc->m_profile.SetSample(t, s, 99.0f);
        const std::string path = TestPath(c.name);
        WriteBytes(path, c.bytes);
        Messages().Clear();
        // RunExport serves for this import because the command changes the open profile and adds
        // no document, which RunImport would report as nullptr.
        RunExport(app, 32936, path);
        if (c.imported) {
            EXPECT_FLOAT_EQ(doc->m_profile.GetSample(0, 0), 0.1f) << c.name;
            EXPECT_FLOAT_EQ(doc->m_profile.GetSample(0, 2), 0.3f) << c.name;
            EXPECT_EQ(doc->m_profile.GetSample(0, 3), 0.0f) << c.name << ": the rest is cleared";
            EXPECT_EQ(doc->m_profile.GetSample(2, 0), 4.0f) << c.name;
            EXPECT_EQ(doc->m_profile.GetSample(3, 0), 8.0f) << c.name;
            EXPECT_TRUE(doc->CanUndo());
        } else {
            EXPECT_EQ(doc->m_profile.GetSample(0, 0), 99.0f) << c.name << ": two lines import nothing";
            EXPECT_TRUE(Messages().Contains(" lines in file "));
        }
    }
}

namespace {

// Fixed-record files: sample k of record r holds r * 10 + k - 50.
std::string Records(size_t headerBytes, int samples, int records, size_t recordHead, bool ownCount) {
    // The place of the sample count depends on the format: four bytes at offset 4 of the record
    // head with ownCount, two bytes there without it. A head of only 4 bytes has no room for it,
    // and the caller writes the count into the file header. With ownCount the head must have at
    // least 8 bytes.
    std::string out(headerBytes, '\0');
    for (int r = 0; r < records; ++r) {
        std::string head(recordHead, '\0');
        if (ownCount)
            std::memcpy(&head[4], &samples, 4);
        else if (recordHead >= 6)
            std::memcpy(&head[4], &samples, 2);
        out += head;
        for (int k = 0; k < samples; ++k) {
            // Values start below zero, so sign handling is tested too: record 6, sample 3 holds 60
            // + 3 - 50 = 13, and record 0, sample 0 holds -50.
            const int16_t v = int16_t(r * 10 + k - 50);
            out.append(reinterpret_cast<const char*>(&v), 2);
        }
    }
    return out;
}

} // namespace

TEST(FixedRecordImports, DtAndSrsFilesGiveTheirCompleteRecords) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    // ".dt": 15420 header bytes with n at 14404, then records of 4 + 2n bytes; the last one cut.
    std::string dt = Records(15420, 512, 100, 4, false);
    const uint16_t n = 512;
    // Records left this header all zero, so the count is put in by hand.
    std::memcpy(&dt[14404], &n, 2);
    // A whole record takes 4 + 1024 = 1028 bytes. These 600 begin one more that is incomplete and
    // must be dropped, leaving 100 traces.
    dt += std::string(600, '\x01');
    WriteBytes(TestPath("line.dt"), dt);
    CDelvora32Doc* a = RunImport(app, 33119, TestPath("line.dt"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_nTraceCount, 100);
    EXPECT_EQ(a->m_nSampleCount, 512);
    EXPECT_EQ(a->m_profile.m_header.nTimeRange, 100);
    EXPECT_EQ(a->m_profile.m_header.nStepX, 625);
    // The last sample of the last whole record, 990 + 511 - 50 = 1451: a slip of a few bytes per
    // record would have added up by here.
    EXPECT_EQ(a->m_profile.GetSample(99, 511), 99 * 10 + 511 - 50);
    EXPECT_EQ(a->GetPathName(), TestPath("line.gpr2"));

    // "??T": 156-byte record heads, n in the first; 256 samples halve the range.
    WriteBytes(TestPath("run.05T"), Records(0, 256, 7, 156, false));
    CDelvora32Doc* b = RunImport(app, 33119, TestPath("run.05T"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_nTraceCount, 7);
    EXPECT_EQ(b->m_profile.m_header.nTimeRange, 50);
    EXPECT_EQ(b->m_profile.GetSample(6, 3), 6 * 10 + 3 - 50);

    // SRS without its parameter file: the defaults after the error box.
    WriteBytes(TestPath("raw.dat"), Records(0, 300, 5, 156, true));
    Messages().Clear();
    CDelvora32Doc* c = RunImport(app, 32993, TestPath("raw.dat"));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(Messages().Contains("Параметрический файл " + TestPath("raw.par") + " необнаружен!"));
    EXPECT_EQ(c->m_nTraceCount, 5);
    // The default step when the parameter file is missing; trace 2 then stands at 2 x 594 = 1188,
    // checked below.
    EXPECT_EQ(c->m_profile.m_header.nStepX, 594);
    EXPECT_EQ(c->m_profile.m_header.nTimeRange, 90);
    EXPECT_EQ(c->m_profile.m_pTraceHeaders[2].nPosition, 1188);

    // With it: step 0.5 m, 0.2 ns a sample, start at 10 m.
    std::string par(4096, '\0');
    // Written as 4-byte floats at offsets 460, 464 and 488. The file must share the base name of
    // the data file, here proc, to be found.
    const float step = 0.5f, tps = 0.2f, start = 10.0f;
    std::memcpy(&par[460], &step, 4);
    std::memcpy(&par[464], &tps, 4);
    std::memcpy(&par[488], &start, 4);
    WriteBytes(TestPath("proc.par"), par);
    // The 100 bytes at the end are fewer than a record head of 156, so they do not make a sixth
    // trace.
    WriteBytes(TestPath("proc.01T"), Records(0, 300, 5, 156, true) + std::string(100, '\0'));
    CDelvora32Doc* d = RunImport(app, 32993, TestPath("proc.01T"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_profile.m_header.nStepX, 500);
    // This is not 0.2 x 300 = 60: it fits a trace of 512 samples, 0.2 x 512 = 102.4 without its
    // fraction.
    EXPECT_EQ(d->m_profile.m_header.nTimeRange, 102);
    EXPECT_EQ(d->m_profile.m_header.llStartCoordinate, 10000);
    // Positions are counted from the start of the line, 4 x 500 = 2000; the 10000 of the start
    // coordinate is kept apart in the header and not added.
    EXPECT_EQ(d->m_profile.m_pTraceHeaders[4].nPosition, 2000);
    EXPECT_EQ(d->m_profile.GetSample(4, 299), 4 * 10 + 299 - 50);
    EXPECT_EQ(GetProfileString("VedIzevo Init", "SRSfolder", ""), test::TestDir());

    // A record head claiming more samples than the file holds: refused, no document.
    std::string bad = Records(0, 300, 2, 156, true);
    // The largest positive 32-bit number. Twice as many bytes would not fit a signed 32-bit size,
    // so the claim has to be judged before a size is worked out from it.
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(&bad[4], &huge, 4);
    WriteBytes(TestPath("bad.dat"), bad);
    EXPECT_EQ(RunImport(app, 32993, TestPath("bad.dat")), nullptr);
    EXPECT_TRUE(Messages().Contains("Error in SRSfile: illegal trace size"));
    // One byte less than the 15420 of the header.
    WriteBytes(TestPath("short.dt"), std::string(15419, '\0'));
    EXPECT_EQ(RunImport(app, 33119, TestPath("short.dt")), nullptr);
}

TEST(TextImports, SampleListsAndMatricesGiveTheirTraces) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    // After the title line each line gives the trace, the time and the amplitude, with zero at
    // 32768: 40000 becomes 7232 and 32000 becomes -768.
    WriteBytes(TestPath("list.txt"), "title\n0 0.0 32768\n0 1.0 40000\n0 2.0 32000\n1 0.0 33000\n1 1.0 32768\n1 2.0 30000\n");
    CDelvora32Doc* a = RunImport(app, 33221, TestPath("list.txt"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_nTraceCount, 2);
    EXPECT_EQ(a->m_nSampleCount, 3);
    // Three samples one nanosecond apart, at 0, 1 and 2, make a range of 3.
    EXPECT_EQ(a->m_profile.m_header.nTimeRange, 3);
    const float want[2][3] = {{0, 7232, -768}, {232, 0, -2768}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a->m_profile.GetSample(t, k), want[t][k]) << t << " " << k;
    EXPECT_TRUE(Messages().Contains(TestPath("list.txt") + ":\n\rNTraces=2, NSamples=3"));

    // Decimal commas, semicolons, an amplitude 0 that carries no sample.
    WriteBytes(TestPath("commas.txt"), "t\n0;0,0;32768\n0;1,0;00000\n0;2,0;32000\n1;0,0;33000\n1;1,5;33000\n1;2,0;30000");
    CDelvora32Doc* b = RunImport(app, 33221, TestPath("commas.txt"));
    ASSERT_NE(b, nullptr);
    // The written amplitude 00000 leaves the sample at zero; taking off 32768 as for the others
    // would give -32768.
    EXPECT_EQ(b->m_profile.GetSample(0, 1), 0.0f);
    EXPECT_EQ(b->m_profile.GetSample(1, 1), 232.0f) << "time 1.5 is sample 1";

    // A matrix: three lines of 60 numbers give two traces (the last line is not read).
    std::string m;
    for (int line = 0; line < 3; ++line) {
        for (int k = 0; k < 60; ++k)
            m += std::to_string(line * 100 + k) + (k < 59 ? "\t" : "");
        m += "\n";
    }
    WriteBytes(TestPath("matrix.txt"), m);
    CDelvora32Doc* c = RunImport(app, 33221, TestPath("matrix.txt"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_nTraceCount, 2);
    EXPECT_EQ(c->m_nSampleCount, 60);
    EXPECT_EQ(c->m_profile.GetSample(1, 59), 159.0f);

    // Only one trace's lines and no time span: refused with a reason.
    WriteBytes(TestPath("flat.txt"), "t\n0 0.0 32768\n");
    EXPECT_EQ(RunImport(app, 33221, TestPath("flat.txt")), nullptr);
}

namespace {

std::string ScanFile(const std::vector<std::array<int, 3>>& channels, const std::vector<int>& blocks,
                     bool withNc = true) {
    // Builds a file of tagged parts. The name takes 2 + 8 bytes, the channel count 2 + 2 and each
    // channel 2 + 18, so the data blocks start at 34 with one channel and at 54 with two. A
    // channel is given as its number, its samples and the traces it announces; blocks lists the
    // channel numbers in file order.
    std::string h(310, '\0');
    size_t at = 0;
    // Writes two letters and moves at past them; the values that follow are placed from the new
    // position.
    auto tag = [&](const char* t) {
        h[at] = t[0];
        h[at + 1] = t[1];
        at += 2;
    };
    auto u16 = [&](size_t p, int v) {
        h[p] = char(v & 0xFF);
        h[p + 1] = char(v >> 8);
    };
    tag("CF");
    // Seven characters in a field of eight leave a zero at the end.
    std::memcpy(&h[at], "IDS-600", 7);
    at += 8;
    if (withNc) {
        tag("NC");
        u16(at, int(channels.size()));
        at += 2;
    }
    for (const auto& c : channels) {
        tag("CH");
        u16(at, c[0]);
        u16(at + 2, c[1]);
        std::memcpy(&h[at + 8], &c[2], 4);
        at += 18;
    }
    // The blocks follow the last channel directly, so the unused rest of the 310 bytes is cut off
    // first.
    std::string out = h.substr(0, at);
    for (int c : blocks) {
        std::string b(12, '\0');
        b[0] = 'D';
        b[1] = '0';
        b[2] = char(c);
        out += b;
        // The block's length comes from the table of channels. A number that is not in the table,
        // such as 12, gets a block head and no samples.
        const int samples = c < 10 ? [&] {
            for (const auto& ch : channels)
                if (ch[0] == c)
                    return ch[1];
            return 0;
        }() : 0;
        for (int k = 0; k < samples; ++k) {
            // Samples count from 1, so a zero read later can only be filling and not data.
            const int16_t v = int16_t(k + 1);
            out.append(reinterpret_cast<const char*>(&v), 2);
        }
    }
    // Needed for the row without channels, which has just 14 bytes; the blocks carry the other
    // rows past 310.
    if (out.size() < 310)
        out.resize(310, '\0');
    return out;
}

} // namespace

TEST(ScanImports, ChannelTablesAndDataBlocks) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> channels;
        std::vector<int> blocks;
        bool nc;
        int traces, samples; // 0 traces: no document
        // An empty text means that the row expects no particular message and none is looked for.
        const char* message;
    };
    // The rows cover one channel, two alternating ones whose traces all get the longer length of
    // 512, a missing channel count, 20 announced traces of which 10 are there, and an unknown
    // channel. At that one reading stops, so its second good block is not counted: 1 trace.
    const Case cases[] = {
        {"one", {{0, 512, 6}}, {0, 0, 0, 0, 0, 0}, true, 6, 512, ""},
        {"two", {{0, 256, 2}, {1, 512, 2}}, {0, 1, 0, 1}, true, 4, 512, ""},
        {"nonc", {{0, 64, 3}}, {0, 0, 0}, false, 3, 64, "No find number of channels"},
        {"cut", {{0, 64, 20}}, std::vector<int>(10, 0), true, 10, 64, ""},
        {"bad", {{0, 64, 3}}, {0, 12, 0}, true, 1, 64, "Data from illegal channel number 12"},
        {"small", {}, {}, true, 0, 0, "Error: Very small file"},
    };
    for (const Case& c : cases) {
        std::string bytes = ScanFile(c.channels, c.blocks, c.nc);
        // Has to come after ScanFile, which fills short files up to 310 bytes.
        if (std::string(c.name) == "small")
            bytes.resize(300);
        const std::string path = TestPath(std::string(c.name) + ".scan");
        WriteBytes(path, bytes);
        Messages().Clear();
        CDelvora32Doc* d = RunImport(app, 33223, path);
        if (*c.message)
            EXPECT_TRUE(Messages().Contains(c.message)) << c.name;
        if (c.traces == 0) {
            EXPECT_EQ(d, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->m_nTraceCount, c.traces) << c.name;
        EXPECT_EQ(d->m_nSampleCount, c.samples) << c.name;
        EXPECT_EQ(d->m_profile.GetSample(0, 0), 1.0f) << c.name;
        EXPECT_EQ(std::string(d->m_profile.m_header.szAntenna), "IDS-600") << c.name;
    }
    // The index follows the order of the rows: the first two open as documents 0 and 1. Moving
    // rows means changing it, here and in the last check.
    CDelvora32Doc* two = app.Documents()[1]->doc.get();
    EXPECT_TRUE(two->m_profile.m_header.dwFlags & F4F_MULTICHANNEL);
    EXPECT_EQ(two->m_profile.GetSample(0, 255), 256.0f);
    EXPECT_EQ(two->m_profile.GetSample(0, 256), 0.0f) << "the 256-sample channel ends in zeros";
    EXPECT_EQ(two->m_profile.GetSample(1, 511), 512.0f);
    EXPECT_EQ(two->m_profile.m_pTraceHeaders[1].nChannel, 1);
    EXPECT_FALSE(app.Documents()[0]->doc->m_profile.m_header.dwFlags & F4F_MULTICHANNEL);
}

TEST(ProfileWindowImports, HeightTableAndMarkPositions) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 8, 16));
    // 1235 m in millimetres, which is picket 12 and 35 m at 100 m to the picket. The heights and
    // marks below are worked out from it.
    src.m_header.llStartCoordinate = 1235000;
    for (int t = 0; t < 8; ++t) {
        src.m_pTraceHeaders[size_t(t)].nPosition = t * 1000;
        src.m_pTraceHeaders[size_t(t)].nMarkId = t % 2; // marks on traces 1, 3, 5, 7
    }
    const std::string gpr = TestPath("hts.gpr2");
    ASSERT_TRUE(src.SaveFile(gpr));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();

    // Picket 12 + 35.5 m lies 500 mm into the line; the same height as the
    // reference is stored as 1; a comment line and a line outside are skipped.
    WriteBytes(TestPath("h.txt"), "# pk dist h\r\n12;35.5;101.3\r\n12 37.0 102.3\r\n13 0 50\r\n");
    RunExport(app, 286, TestPath("h.txt"));
    const F4ProfileHeader& h = doc->m_profile.m_header;
    // The first height read, 101.3 m, becomes the reference in millimetres. The second, 102.3 m at
    // 1237 m, is 2000 mm into the line and goes to trace 2 as the difference of 1000.
    EXPECT_EQ(h.dRefHeight, 101300.0);
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[1].nHeight, 1);
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[2].nHeight, 1000);
    EXPECT_TRUE(doc->CanUndo());

    // Mark 3 at 120 m is trace 5; the following line for mark 2 finds nothing.
    WriteBytes(TestPath("m.txt"), "3 120.0\r\n2 80.0\r\n");
    RunExport(app, 40052, TestPath("m.txt"));
    // Metres in the table, millimetres in the profile. The third mark is counted along the line
    // over traces 1, 3 and 5.
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[5].nPosition, 120000);
    EXPECT_NE(doc->m_profile.m_pTraceHeaders[3].nPosition, 80000);
}

// Absurd numbers of the three text imports (the inputs kept in the fuzz
// folder): each file is refused by name, line and field, and the profile,
// its positions and heights stay as they were, with no undo step.
TEST(ProfileWindowImports, AbsurdNumbersAreRefusedAndNothingChanges) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 8, 16));
    src.m_header.llStartCoordinate = 1235000;
    for (int t = 0; t < 8; ++t) {
        src.m_pTraceHeaders[size_t(t)].nPosition = t * 1000;
        src.m_pTraceHeaders[size_t(t)].nMarkId = t % 2;
    }
    const std::string gpr = TestPath("absurd.gpr2");
    ASSERT_TRUE(src.SaveFile(gpr));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();
    // A reference to the live profile, so the values read after the command are the current ones;
    // headers and samples below are copies made before it.
    CF4Profile& p = doc->m_profile;
    const std::string kept = std::string(DLV_SOURCE_DIR) + "/fuzz/regress/";
    const auto AllMessages = [] {
        std::string all;
        for (const auto& m : Messages().messages)
            all += m.text + "\n";
        return all;
    };
    struct Case {
        unsigned command;
        const char* fixture;
        const char* field;
        int line;
    };
    for (const Case& c : {Case{32936, "csvimport/inf-and-nan-samples.csv", "отсчёт 1", 1},
                          Case{286, "heightimport/reference-height-1e30.txt", "высота", 3},
                          Case{40052, "marktable/mark-at-1e30-m.txt", "расстояние", 1}}) {
        SCOPED_TRACE(c.fixture);
        // All rows use this one name, so the message has to name the file that was picked and
        // cannot take it from the fixture.
        const std::string path = TestPath("absurd.txt");
        WriteBytes(path, ReadBytes(kept + c.fixture));
        std::vector<F4TraceHeader> headers = p.m_pTraceHeaders;
        std::vector<float> samples;
        for (int t = 0; t < 8; ++t)
            for (int s = 0; s < 16; ++s)
                samples.push_back(p.GetSample(t, s));
        const double ref = p.m_header.dRefHeight;
        Messages().Clear();
        RunExport(app, c.command, path);
        EXPECT_TRUE(Messages().Contains(path)) << AllMessages();
        EXPECT_TRUE(Messages().Contains("строка " + std::to_string(c.line) + ": " + c.field)) << AllMessages();
        EXPECT_TRUE(Messages().Contains("файл не принят")) << AllMessages();
        // Nothing has changed the profile since it was opened, and each refusal must leave it so;
        // a step recorded by an earlier row would fail the later ones too.
        EXPECT_FALSE(doc->CanUndo());
        EXPECT_EQ(p.m_header.dRefHeight, ref);
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nPosition, headers[size_t(t)].nPosition) << t;
            EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nHeight, headers[size_t(t)].nHeight) << t;
            for (int s = 0; s < 16; ++s)
                ASSERT_EQ(p.GetSample(t, s), samples[size_t(t * 16 + s)]) << t << ", " << s;
        }
    }
}

// 50 traces a second apart from 2015-06-01 09:00:00 UTC.
void SaveTimedProfile(const std::string& path) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 50, 32));
    // Seconds since 1970 turned into 100 ns steps and moved to the origin of FileTime.
    const FileTime t0 = kFileTimeUnixEpoch + int64_t(1433149200) * 10000000;
    for (int t = 0; t < 50; ++t)
        src.m_pTraceHeaders[size_t(t)].ftTime = Split(t0 + int64_t(t) * 10000000);
    ASSERT_TRUE(src.SaveFile(path));
}

TEST(ProfileWindowImports, GpsTrackTiedByTimeThroughTheImportWindow) {
    // The receiver walked north 0.01' a second.
    const std::string gpr = TestPath("walk.gpr2");
    SaveTimedProfile(gpr);
    std::string track;
    // The track begins 5 seconds before the profile and ends 6 seconds after its last trace at 49,
    // so each trace has track points on both sides.
    for (int s = -5; s <= 55; ++s) {
        char line[200];
        // Negative seconds belong to the minute before: s = -5 gives 60 - 5 = 55 and the time
        // 8:59:55.
        const int sec = s < 0 ? 60 + s : s;
        std::snprintf(line, sizeof line, "2015:06:01\t%d:%2.2d:%2.2d.0\t%.8f\tN\t37.5\tE\t150.0\n", s < 0 ? 8 : 9,
                      s < 0 ? 59 : 0, sec, 55.0 + s * 0.01 / 60);
        track += line;
    }
    WriteBytes(TestPath("walk.gps"), track);

    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();
    bool seen = false, okEnabled = false;
    QString profileStart, trackStart;
    // Declared outside the handler because it owns the timer that answers the file dialog and must
    // outlive the click on the choose button.
    std::unique_ptr<SeenDialog> fileDialog;
    // Registered before the command starts, since trigger() returns only after the window has
    // closed. What the window showed is copied into the locals, as the window may be gone by the
    // time they are checked.
    dlv::test::OnNextModalOf<CImportGPSDlg>([&](CImportGPSDlg* dlg) {
        seen = true;
        profileStart = dlg->m_pProfileStart->text();
        // Armed before the click, which blocks until the file dialog has been answered.
        fileDialog = AnswerFileDialog(QString::fromStdString(TestPath("walk.gps")));
        dlg->m_pChoose->click();
        trackStart = dlg->m_pTrackStart->text();
        okEnabled = dlg->m_pOk->isEnabled();
        dlg->m_pOk->click();
    });
    app.MainFrame()->UpdateCommands();
    QAction* a = app.MainFrame()->Command(32887);
    ASSERT_TRUE(a && a->isEnabled());
    a->trigger();
    ASSERT_TRUE(seen);
    EXPECT_NE(profileStart, "None");
    EXPECT_NE(trackStart, "None");
    EXPECT_TRUE(okEnabled);
    const CF4Profile& p = doc->m_profile;
    EXPECT_TRUE(p.m_header.dwFlags & F4F_GEOREF);
    // The reference is the track's place at the first trace, s = 0: 55 degrees, or 3300 minutes.
    EXPECT_NEAR(p.m_header.dRefLatitude, 55 * 60.0, 1e-6);
    // Northing in millimetres, at 1853280.775 to the minute of latitude: after 10 seconds the
    // receiver is 0.1 minute on, 185328 mm. A difference of 3 mm is let through.
    for (int t : {10, 25, 40})
        EXPECT_NEAR(p.m_pTraceHeaders[size_t(t)].nY, t * 0.01 * 1853280.7751122655, 3) << t;
    EXPECT_TRUE(doc->CanUndo());
    EXPECT_EQ(GetProfileString("GPSConnection", "TimeZoneGPS", ""), "UTC+03:00");
}

// Local times of the file are taken in the chosen zone's fixed offset: the
// computer's own zone, here one with daylight saving in force, plays no part.
TEST(ProfileWindowImports, LocalGpsTimesTakeTheZonesFixedOffsetWhateverTheComputersZone) {
    // The zone is a setting of the whole process, so the old value is kept for the end of the
    // test; tzset() makes the C library read the new one.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3"); // Berlin's rule, summer time in June
    tzset();
    const std::string gpr = TestPath("local.gpr2");
    SaveTimedProfile(gpr);
    // 12:00 at UTC+03:00 is 09:00 UTC, the profile's start.
    std::string track;
    for (int s = 0; s <= 55; ++s) {
        char line[200];
        std::snprintf(line, sizeof line, "2015:06:01\t12:00:%2.2d.0\t%.8f\tN\t37.5\tE\t150.0\n", s,
                      55.0 + s * 0.01 / 60);
        track += line;
    }
    WriteBytes(TestPath("local.gps"), track);

    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();
    QString trackStart;
    std::unique_ptr<SeenDialog> fileDialog;
    dlv::test::OnNextModalOf<CImportGPSDlg>([&](CImportGPSDlg* dlg) {
        // Local time and zone are chosen before the file, so the start shown after choosing it
        // already goes by them.
        dlg->m_pLocalTime->click();
        dlg->m_pZone->setCurrentIndex(dlg->m_pZone->findText("UTC+03:00"));
        fileDialog = AnswerFileDialog(QString::fromStdString(TestPath("local.gps")));
        dlg->m_pChoose->click();
        trackStart = dlg->m_pTrackStart->text();
        dlg->m_pOk->click();
    });
    app.MainFrame()->UpdateCommands();
    QAction* a = app.MainFrame()->Command(32887);
    ASSERT_TRUE(a && a->isEnabled());
    a->trigger();
    // Shown in the computer's local time: 09:00 UTC is 11:00 summer time.
    EXPECT_EQ(trackStart.simplified(), "2015.06.01 11:00:00");
    const CF4Profile& p = doc->m_profile;
    // Taken in the computer's summer time, 12:00 would be 10:00 UTC, an hour after a profile of 50
    // seconds, and no track point would fall on a trace.
    ASSERT_TRUE(p.m_header.dwFlags & F4F_GEOREF);
    for (int t : {10, 25, 40})
        EXPECT_NEAR(p.m_pTraceHeaders[size_t(t)].nY, t * 0.01 * 1853280.7751122655, 3) << t;
    // A null value means that TZ was not set at all, which is not the same as set to nothing, so
    // it is removed and not written back empty.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

TEST(ProfileWindowExports, AmplitudeAndPermittivityTablesBesideTheProfile) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 40, 64));
    const std::string gpr = TestPath("amp.gpr2");
    ASSERT_TRUE(src.SaveFile(gpr));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(gpr)}, TestOptions()));
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();
    // As long as the profile's stride, which may differ from its 64 samples. Trace 7 stands for
    // the whole profile in the comparison at the end.
    std::vector<float> before(size_t(doc->m_profile.m_nStride));
    doc->m_profile.ReadTrace(before.data(), 7);

    // No menu entry: the commands are reached by their ids through the routing.
    app.MainFrame()->RunCommand(33026);
    const std::string table = ReadBytes(gpr + ".txt");
    EXPECT_NE(table.find(" strings\r\n"), std::string::npos) << table.substr(0, 40);
    EXPECT_TRUE(doc->CanUndo()); // the profile stays as processed, one step back

    // Takes back the first command's processing, so that the second starts from the traces kept in
    // before.
    doc->OnEditUndo();
    // The first line gives the number of values that follow; the resulting table begins with the
    // same 3.
    WriteBytes(TestPath("ref.txt"), "3\r\n1000\r\n2000\r\n4000\r\n");
    {
        std::unique_ptr<SeenDialog> seen = AnswerFileDialog(QString::fromStdString(TestPath("ref.txt")));
        app.MainFrame()->RunCommand(33028);
        EXPECT_TRUE(seen->shown);
    }
    const std::string eps = ReadBytes(gpr + ".eps.txt");
    EXPECT_EQ(eps.substr(0, 11), "3 strings\r\n") << eps.substr(0, 40);
    // The profile is back as it was.
    std::vector<float> after(before.size());
    doc->m_profile.ReadTrace(after.data(), 7);
    EXPECT_EQ(before, after);
}

TEST(ProfileWindowCommands, NextAndPreviousGoToTheOtherWindow) {
    CF4Profile src(false);
    ASSERT_TRUE(MakeDemoProfile(src, 10, 16));
    ASSERT_TRUE(src.SaveFile(TestPath("a.gpr2")));
    ASSERT_TRUE(src.SaveFile(TestPath("b.gpr2")));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(TestPath("a.gpr2"))}, TestOptions()));
    app.MainFrame()->show();
    QMdiArea* mdi = app.MainFrame()->MdiArea();
    app.MainFrame()->UpdateCommands();
    QAction* next = app.MainFrame()->Command(57680);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(app.OpenDocumentFile(TestPath("b.gpr2")), nullptr);
    QApplication::processEvents();
    // The window opened last is the current one. The pointer is kept only for comparing.
    QMdiSubWindow* second = mdi->currentSubWindow();
    app.MainFrame()->UpdateCommands();
    ASSERT_TRUE(next->isEnabled());
    next->trigger();
    QApplication::processEvents();
    // With two windows open, next must lead to the other one and previous back to this one.
    EXPECT_NE(mdi->currentSubWindow(), second);
    app.MainFrame()->Command(57681)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(mdi->currentSubWindow(), second);
}

// The platform is chosen when QApplication is constructed, so the variable has to be set before. A
// value already given is kept, which lets the tests run on a real screen. QApplication must exist
// before the tests make widgets, and it takes its own options out of argv before gtest reads the
// rest.
int main(int argc, char** argv) {
    // Test discovery runs the binary without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
