// The palette setup window, loaded by name from a folder of its own that
// holds the colour-set folders, as the host finds it.
#include "DialogDriver.h"
#include "ColorSet.h"
#include "Huedial.h"

#include "TestEnv.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace dlv;
using dlv::test::TestPath;
namespace fs = std::filesystem;

namespace {

// Both pointers are filled by Install() and stay null until it has run.
ShowHuedialWindowFn g_show = nullptr;
CloseHuedialWindowFn g_close = nullptr;

// What the last callback delivered. The -1 values mean "not given", so they differ from a real 0;
// SetUp() puts them back before each test.
struct Applied {
    int calls = 0;
    std::vector<uint32_t> palette;
    int all = -1;
    int length = -1;
    bool nullName = false;
    std::wstring name;
} g_applied;

// Copies everything out during the call, so the tests need not rely on the library's pointers
// afterwards. The name is taken by count, not up to a terminator, so a non-null name needs a
// non-null length.
void OnApplied(const uint32_t* palette, int all, const int* length, const wchar_t* name) {
    ++g_applied.calls;
    g_applied.palette.assign(palette, palette + 256);
    g_applied.all = all;
    g_applied.length = length ? *length : -1;
    g_applied.nullName = name == nullptr;
    g_applied.name = name ? std::wstring(name, size_t(*length)) : std::wstring();
}

// Distinct colours for every stop, with red in the low byte. The seed moves red and blue: stop 1
// with seed 3 has red 18, green 242 and blue 100, which gives 0x64F212.
ColorSetKeys Keys(int seed) {
    ColorSetKeys k;
    for (int i = 0; i < kColorSetKeys; ++i)
        k.key[i] = uint32_t((i * 15 + seed) & 0xFF) | uint32_t((255 - i * 13) & 0xFF) << 8 |
                   uint32_t((i * 97 + seed) & 0xFF) << 16;
    return k;
}

// Expected palettes come from the shared PaletteFromKeys, so a test compares the window with that
// function and not with a second formula. The 16-bit palette it also fills is dropped.
std::vector<uint32_t> PaletteOf(const ColorSetKeys& k) {
    std::vector<uint32_t> p(256);
    uint16_t p16[256];
    PaletteFromKeys(k, p.data(), p16);
    return p;
}

// Matches the Russian title, so a window shown in another language is not found. A hidden window
// counts as closed.
QWidget* Window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Определение цветов радарограммы"))
            return w;
    return nullptr;
}
// A missing child is recorded as a failure, but null is still returned and the test goes on.
template <class W = QPushButton> W* Child(const char* name) {
    W* c = Window() ? Window()->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The library in a folder of this test, with the given sets beside it.
class Huedial : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { g_applied = Applied{}; }
    // Lays out the sets and the ini file before the library is loaded. The ASSERT lines end only
    // this helper, not the calling test.
    void Install(const std::vector<std::pair<std::string, ColorSetKeys>>& sets, const char* ini = nullptr) {
        dir = TestPath("program");
        fs::create_directories(dir);
        for (const auto& [rel, keys] : sets) {
            fs::create_directories(fs::path(dir + "/" + rel).parent_path());
            ASSERT_TRUE(WriteColorSet(dir + "/" + rel, keys));
        }
        if (ini)
            dlv::test::WriteBytes(dir + "/Huedial.ini", ini);
        // copy_file throws when the target exists, so a test that installs twice must move the
        // folder away first.
        fs::copy_file(HUEDIAL_PATH, dir + "/libHuedial.so");
        void* lib = dlopen((dir + "/libHuedial.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        g_show = reinterpret_cast<ShowHuedialWindowFn>(dlsym(lib, "ShowHuedialWindow"));
        g_close = reinterpret_cast<CloseHuedialWindowFn>(dlsym(lib, "CloseHuedialWindow"));
        ASSERT_NE(g_show, nullptr);
        ASSERT_NE(g_close, nullptr);
        auto fn = reinterpret_cast<int (*)()>(dlsym(lib, "fnHuedial"));
        ASSERT_NE(fn, nullptr);
        // Besides the two window functions, fnHuedial must answer 42; nHuedial is checked for
        // presence only.
        EXPECT_EQ(fn(), 42);
        EXPECT_NE(dlsym(lib, "nHuedial"), nullptr);
    }
    // Language 1049 gives the Russian texts that Window() searches for. The callback is always
    // OnApplied, so the results land in g_applied.
    void Show(const std::vector<uint32_t>& palette) {
        ASSERT_NE(g_show(palette.data(), 256, &OnApplied, 1049), 0);
        QApplication::processEvents();
        ASSERT_NE(Window(), nullptr);
    }
    // Walks set0, set1 and so on until a number is missing, so the result keeps the order of the
    // buttons. A window must be open.
    std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (int j = 0;; ++j) {
            auto* b = Window()->findChild<QRadioButton*>(QStringLiteral("set%1").arg(j));
            if (!b)
                return out;
            out.push_back(b->text().toStdString());
        }
    }
};

// A falling ramp: entry 0 is white, entry 1 is 0xFEFEFE and entry 255 is black. It runs opposite
// to the ramp of the "grey" button, so the two cannot be confused.
std::vector<uint32_t> Grey() {
    std::vector<uint32_t> p(256);
    for (int i = 0; i < 256; ++i)
        p[size_t(i)] = uint32_t(255 - i) * 0x010101u;
    return p;
}

// Picks path in the next file dialog by typing it.
void AnswerFileDialog(const QString& path) {
    // Call this before the click that opens the dialog, because the click does not return while a
    // modal dialog is up. accept is a protected slot of QFileDialog, hence the call by name.
    dlv::test::OnNextModalOf<QFileDialog>([path](QFileDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        QMetaObject::invokeMethod(d, "accept");
    });
}

} // namespace

// Chinese (2052) takes the texts of the resource library beside the library;
// without it the built-in Russian ones stay.
TEST_F(Huedial, TheWindowSpeaksChineseWithItsResourceLibrary) {
    Install({});
    // Finds the window by its applyAll button, since the title changes with the language and
    // Window() knows only the Russian one.
    const auto shown = [] {
        QApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->findChild<QPushButton*>("applyAll"))
                return top;
        return static_cast<QWidget*>(nullptr);
    };
    const std::vector<uint32_t> grey = Grey();
    ASSERT_NE(g_show(grey.data(), 256, &OnApplied, 2052), 0);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->windowTitle(), QStringLiteral("Определение цветов радарограммы")) << "no library: Russian";
    g_close();
    // The resource library arrives after the main library has already been loaded and shown once,
    // so the next show has to look for it again.
    fs::copy_file(HUEDIAL_CHI_PATH, dir + "/libHuedial-Chi.so");
    ASSERT_NE(g_show(grey.data(), 256, &OnApplied, 2052), 0);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->windowTitle(), QString::fromUtf8("定义雷达图颜色"));
    EXPECT_EQ(shown()->findChild<QPushButton*>("applyAll")->text(), QString::fromUtf8("全部应用"));
    g_close();
    // The resource library is still in place here; the language argument alone must bring the
    // Russian texts back.
    ASSERT_NE(g_show(grey.data(), 256, &OnApplied, 1049), 0);
    EXPECT_EQ(shown()->windowTitle(), QStringLiteral("Определение цветов радарограммы"));
    g_close();
    QApplication::processEvents();
}

TEST_F(Huedial, ChosenStoredSetIsHandedToTheHostWithItsName) {
    // Only the endings .cs and .CS count: the .bak file and the mixed-case .Cs must not be listed.
    // With no ini file both folders are searched, Color Sets first, so warm.CS becomes set1.
    Install({{"Color Sets/rainbow.cs", Keys(0)}, {"Color Sets/old.cs.bak", Keys(1)}, {"Color Sets/odd.Cs", Keys(2)},
             {"Palettes/warm.CS", Keys(3)}});
    Show(Grey());
    EXPECT_EQ(Listed(), (std::vector<std::string>{"rainbow.cs", "warm.CS"}));
    // On the button's indicator, where a user clicks it.
    QTest::mouseClick(Child<QRadioButton>("set1"), Qt::LeftButton, {}, QPoint(8, 10));
    QTest::mouseClick(Child("apply"), Qt::LeftButton);
    ASSERT_EQ(g_applied.calls, 1);
    EXPECT_EQ(g_applied.palette, PaletteOf(Keys(3))) << "the same palette the palette windows build";
    EXPECT_EQ(g_applied.all, 0);
    // The count covers the seven characters of "warm.CS", without a terminator.
    EXPECT_EQ(g_applied.length, 7);
    EXPECT_EQ(g_applied.name, L"warm.CS");
    // The callback has already run by now, but the window is only expected to be gone after events
    // are processed.
    QApplication::processEvents();
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(Huedial, ApplyForAllWithoutAChoiceGivesNoNameAndCancelCallsNobody) {
    Install({{"Color Sets/rainbow.cs", Keys(0)}});
    // A palette that no listed set produces, so getting it back shows that the host's own colours
    // were returned untouched.
    const std::vector<uint32_t> host = PaletteOf(Keys(5));
    Show(host);
    QTest::mouseClick(Child("applyAll"), Qt::LeftButton);
    ASSERT_EQ(g_applied.calls, 1);
    EXPECT_EQ(g_applied.palette, host);
    EXPECT_EQ(g_applied.all, 1);
    // Without a chosen set the name is null, yet the length pointer is still given and points to
    // 0.
    EXPECT_EQ(g_applied.length, 0);
    EXPECT_TRUE(g_applied.nullName);
    QApplication::processEvents();

    Show(host);
    QTest::mouseClick(Child("cancel"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Window(), nullptr);
    Show(host);
    EXPECT_EQ(g_close(), 0);
    QApplication::processEvents();
    EXPECT_EQ(Window(), nullptr);
    // Still the one call from applyAll: neither the cancel button nor CloseHuedialWindow may reach
    // the callback.
    EXPECT_EQ(g_applied.calls, 1);
    EXPECT_EQ(g_show(host.data(), 128, &OnApplied, 1049), 0) << "only 256 entries";
}

TEST_F(Huedial, GreyRampSavedUnderANameWithoutExtensionGetsDotCS) {
    Install({});
    // Starts from a coloured palette, so the grey found later can only come from the button.
    Show(PaletteOf(Keys(1)));
    QTest::mouseClick(Child("grey"), Qt::LeftButton);
    const std::string base = dir + "/ramp";
    AnswerFileDialog(QString::fromStdString(base));
    QTest::mouseClick(Child("save"), Qt::LeftButton);
    ColorSetKeys keys;
    // Stop k is grey 16 * k, so stop 15 is 0xF0F0F0. Stop 16 would be 256, which does not fit a
    // byte, and is therefore checked apart as 255.
    ASSERT_TRUE(ReadColorSet(base + ".CS", keys));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(keys.key[k], uint32_t(16 * k) * 0x010101u) << k;
    EXPECT_EQ(keys.key[16], 0xFFFFFFu);
    QTest::mouseClick(Child("apply"), Qt::LeftButton);
    // Between stops the palette rises by one per entry, so entry 17 is 0x111111.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(g_applied.palette[size_t(i)], uint32_t(i) * 0x010101u) << i;
}

TEST_F(Huedial, LoadedFileAndEditedStopReachTheHost) {
    Install({});
    const std::string cs = dir + "/given.cs";
    // The file lies beside the library and not in a set folder, so it is reached through the file
    // dialog.
    ASSERT_TRUE(WriteColorSet(cs, Keys(7)));
    Show(Grey());
    AnswerFileDialog(QString::fromStdString(cs));
    QTest::mouseClick(Child("load"), Qt::LeftButton);
    // y 310 is above the stop bar: no colour dialog.
    QWidget* w = Window();
    // No answer is prepared yet, so a colour dialog opened by this click would stay unanswered.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 310));
    dlv::test::OnNextModalOf<QColorDialog>([](QColorDialog* c) {
        c->setCurrentColor(QColor(1, 2, 3));
        c->accept();
    });
    // The right edge edits stop 16.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 1, 340));
    QTest::mouseClick(Child("apply"), Qt::LeftButton);
    ASSERT_EQ(g_applied.calls, 1);
    ColorSetKeys want = Keys(7);
    // Red sits in the low byte, so QColor(1, 2, 3) becomes 0x030201. The other stops must keep the
    // loaded values.
    want.key[16] = 0x030201;
    EXPECT_EQ(g_applied.palette, PaletteOf(want));
}

TEST_F(Huedial, IniFolderLinesChooseTheFoldersListed) {
    // The key must start the line and be exactly "folder", blanks after the equals sign are
    // skipped, and several lines add up in order. An ini file without such a line lists nothing,
    // unlike a missing ini file.
    struct Case {
        const char* ini;
        std::vector<std::string> listed;
    } cases[] = {
        {"colour=Palettes\r\n", {}},
        {"folder=   Palettes\r\n", {"warm.CS"}},
        {"folder=Color Sets\r\nfolder=Palettes\r\n", {"rainbow.cs", "warm.CS"}},
        {"xfolder=Palettes\r\n", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        const std::string sub = "case" + std::to_string(n++);
        Install({{"Color Sets/rainbow.cs", Keys(0)}, {"Palettes/warm.CS", Keys(3)}}, c.ini);
        Show(Grey());
        EXPECT_EQ(Listed(), c.listed);
        g_close();
        QApplication::processEvents();
        // Moves the folder aside so that the next Install() starts with an empty one; otherwise
        // copying the library would throw.
        fs::rename(dir, TestPath(sub));
    }
}

int main(int argc, char** argv) {
    // Runs without a display by default, but a platform chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any test runs, since the tests and the loaded library create widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
