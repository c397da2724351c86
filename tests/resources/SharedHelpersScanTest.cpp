// The sources keep one string loader (LoadQString), one wait cursor
// (WaitCursor.h) and one atomic writer (AtomicFile.h): a function that turns
// a string id into a QString, a constructor that sets the wait cursor, or a
// temporary file renamed over its target anywhere else is a copy and fails.
#include "TextScan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

const std::string kRoot = DLV_SOURCE_DIR;

// QString Name(unsigned id) { return <conversion>(LoadString(id)...); }
const std::regex kLoader(R"(QString\s+(\w+)\s*\(\s*(?:unsigned(?:\s+int)?|int|UINT|uint32_t)\s+(\w+)\s*\)\s*(?:const\s*)?)"
                         R"(\{\s*return\s+[\w:]+\s*\(\s*(?:dlv::)?LoadString\s*\(\s*\2\s*\))");
// Name() { Q*Application::setOverrideCursor(Qt::WaitCursor); }, a body of
// that call alone, in a class or out of it.
const std::regex kWaitCursor(R"((\w+)\s*\(\s*\)\s*(?::[^{;]*)?\{\s*(?:\w+::)?Q(?:Gui)?Application::setOverrideCursor\s*)"
                             R"(\(\s*(?:QCursor\s*\(\s*)?Qt::WaitCursor\s*\)?\s*\)\s*;\s*\})");

// A file renamed into place, a Qt saving file or a unique temporary: what
// an atomic writer is made of.
const std::regex kAtomicWriter(R"(\b(rename(?:at2?)?\s*\(|mkstemps?\s*\(|QSaveFile\b))");

// The names of the copies in a source text.
std::vector<std::string> Copies(const std::string& text, const std::regex& re) {
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    return names;
}

bool Scanned(const fs::path& p) {
    static const std::set<std::string> kinds = {".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh", ".inc"};
    return kinds.count(p.extension().string()) > 0;
}

} // namespace

TEST(SharedHelpersScan, TheScanFindsTheShapesOfACopy) {
    const struct {
        const char* src;
        const std::regex* re;
        std::vector<std::string> names;
    } cases[] = {
        {"QString Str(unsigned id) { return QString::fromStdString(LoadString(id)); }", &kLoader, {"Str"}},
        {"static QString T(unsigned int n)\n{\n    return QString::fromUtf8(dlv::LoadString(n).c_str());\n}", &kLoader, {"T"}},
        {"inline QString VxText(unsigned id) {\n    return QString::fromStdString(dlv::LoadString(id));\n}", &kLoader,
         {"VxText"}},
        {"QString Str(unsigned id) { return Q(LoadString(id)); }", &kLoader, {"Str"}},
        {"QString MenuText(unsigned id) { return LoadQString(id).section('\\t', 0, 0); }", &kLoader, {}},
        {"QString Name(unsigned id) { return QString::fromStdString(LoadString(id + 1)); }", &kLoader, {}},
        {"struct Busy {\n    Busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }\n};", &kWaitCursor, {"Busy"}},
        {"View::Wait::Wait() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }", &kWaitCursor, {"Wait"}},
        {"void Run() {\n    QGuiApplication::setOverrideCursor(Qt::WaitCursor);\n    Work();\n}", &kWaitCursor, {}},
        {"if (::rename(tmp.c_str(), path.c_str()) != 0)", &kAtomicWriter, {"rename("}},
        {"std::filesystem::rename(from, to, ec);", &kAtomicWriter, {"rename("}},
        {"const int fd = ::mkstemp(tmp.data());", &kAtomicWriter, {"mkstemp("}},
        {"QSaveFile f(path);\nQDir().rename (a, b);", &kAtomicWriter, {"QSaveFile", "rename ("}},
        {"void RenameLayer(int i);\nm_rename(x); // renamed over", &kAtomicWriter, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Copies(c.src, *c.re), c.names) << c.src;
}

TEST(SharedHelpersScan, NoLocalCopyOfTheStringLoaderOrTheWaitCursor) {
    const std::set<std::string> own = {"resources/QtStringTable.h", "platform/widgets/WaitCursor.h"};
    std::vector<std::string> found;
    size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !Scanned(it->path()))
            continue;
        const std::string rel = fs::relative(it->path(), kRoot).string();
        if (own.count(rel) || rel == "tests/resources/SharedHelpersScanTest.cpp")
            continue;
        ++files;
        const std::string text = ReadText(it->path().string());
        if (text.find("LoadString") == std::string::npos && text.find("setOverrideCursor") == std::string::npos)
            continue;
        for (const std::string& n : Copies(text, kLoader))
            found.push_back(rel + ": " + n + " (string loader: use LoadQString of QtStringTable.h)");
        for (const std::string& n : Copies(text, kWaitCursor))
            found.push_back(rel + ": " + n + " (wait cursor: use WaitCursor of WaitCursor.h)");
    }
    EXPECT_GT(files, 500u);
    for (const std::string& f : found)
        ADD_FAILURE() << f;
}

// Product code saves through CAtomicFile (one way of naming, flushing and
// moving, one file mode); the other renames move whole files that are not saves.
TEST(SharedHelpersScan, NoOtherAtomicWriterThanTheAtomicFile) {
    const std::set<std::string> moves = {
        "platform/AtomicFile.cpp",              // the writer itself
        "model/SerialFiles.cpp",                // a series written whole, then renamed file by file
        "acquisition/engine/AcqFiles.cpp",      // an old recording moved aside
        "acquisition/gui/CUnLineDlg.cpp",       // a finished log moved under its name
        "devices/gps/GpsLogFile.cpp",           // likewise
        "libs/pulsebridge/DelvoraFile.cpp",     // the link's recording, written as the traces arrive
    };
    const std::set<std::string> skipped = {"tests", "fuzz", "bench", "tools", "third_party-cache"};
    std::vector<std::string> found;
    size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.' ||
                                   (it.depth() == 0 && skipped.count(name)))) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !Scanned(it->path()))
            continue;
        const std::string rel = fs::relative(it->path(), kRoot).string();
        if (moves.count(rel))
            continue;
        ++files;
        for (const std::string& n : Copies(ReadText(it->path().string()), kAtomicWriter))
            found.push_back(rel + ": " + n + " (a save: use CAtomicFile of AtomicFile.h or WriteFileAtomically of FileUtil.h)");
    }
    EXPECT_GT(files, 500u);
    for (const std::string& f : found)
        ADD_FAILURE() << f;
}
