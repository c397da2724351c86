// The Chinese resource library as the program loads it: dlopen of the built
// library and its DlvLoadString over every id of the program's table, its
// exports as the dynamic symbol table lists them, and its source files.
#include "MenuTables.h"
#include "StringTable.h"
#include "TextScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <set>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

const std::string kRes = std::string(DLV_SOURCE_DIR) + "/resources";

// Holds the library open for one test. The members are initialised in the order they are declared,
// so handle must stay before lookup. If loading or the symbol search fails, lookup is null, which
// is why each test asserts it before calling operator(). Texts returned by the library live inside
// it and must not be used once this object is gone.
struct Library {
    void* handle = ::dlopen(DLV_CHS_LIB, RTLD_NOW | RTLD_LOCAL);
    StringLookup lookup = handle ? reinterpret_cast<StringLookup>(::dlsym(handle, "DlvLoadString")) : nullptr;
    ~Library() {
        if (handle)
            ::dlclose(handle);
    }
    const char* operator()(unsigned id) const { return lookup(id); }
};

// kept-strings.txt: id<TAB>reason rows; a malformed row is reported.
std::map<unsigned, std::string> KeptIds(std::vector<std::string>* bad = nullptr) {
    std::map<unsigned, std::string> kept;
    for (const std::string& line : ListRows(kRes + "/kept-strings.txt")) {
        const size_t tab = line.find('\t');
        unsigned id = 0;
        // The first non-digit must be the tab itself, so "135", tab, reason passes with both at
        // index 3, while "13x", tab, reason fails with 2 against 3. A row with nothing after its
        // tab is malformed too.
        if (tab == std::string::npos || tab + 1 >= line.size() || std::sscanf(line.c_str(), "%u", &id) != 1 ||
            line.find_first_not_of("0123456789") != tab) {
            // Without a list the bad row is skipped silently; only the test of the kept ids asks
            // for them.
            if (bad)
                bad->push_back(line);
            continue;
        }
        // If an id occurs twice, the later reason replaces the earlier.
        kept[id] = line.substr(tab + 1);
    }
    return kept;
}

// The string files of a folder by name.
std::vector<std::string> IncFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".inc")
            names.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting makes reports repeatable, and the binary search in
    // the last test depends on it.
    std::sort(names.begin(), names.end());
    return names;
}

// The Russian file of each id, for the messages.
std::map<unsigned, std::string> RussianFileOf() {
    // Files are visited in name order and emplace does not overwrite, so an id present in two
    // files is credited to the first.
    std::map<unsigned, std::string> of;
    for (const std::string& f : IncFiles(kRes + "/strings"))
        for (unsigned id : IncIds(kRes + "/strings/" + f))
            of.emplace(id, f);
    return of;
}

// What is wrong with the library's text of a translatable id; empty when nothing.
std::string Fault(const Library& lib, unsigned id) {
    // The null check comes first because the later ones read the text. Cyrillic is looked for
    // before Chinese, so a half-translated text is reported as still Cyrillic.
    const char* zh = lib(id);
    if (!zh)
        return "missing";
    const std::string ru = LoadString(id);
    if (HasCyrillic(zh))
        return "still Cyrillic";
    if (!HasHan(zh))
        return "no Chinese character";
    // The message lists the Russian placeholders first and the Chinese second, so one dropped in
    // translation shows as a shorter second bracket.
    const auto a = Placeholders(ru), b = Placeholders(zh);
    if (a != b) {
        std::string r = "placeholders";
        for (const auto* v : {&a, &b}) {
            r += " [";
            for (const std::string& s : *v)
                r += s + ' ';
            r += ']';
        }
        return r;
    }
    return {};
}

} // namespace

TEST(ChineseLibrary, ExportsExactlyItsFiveNames) {
    // Reads the dynamic symbol table, which is what dlsym searches. Imported symbols are left out,
    // and C++ names are demangled to match the list below.
    FILE* p = ::popen("nm -D --defined-only -C '" DLV_CHS_LIB "'", "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        // "address type name"; the name may hold spaces (demangled signatures).
        const size_t a = l.find(' '), b = a == std::string::npos ? a : l.find(' ', a + 1);
        ASSERT_NE(b, std::string::npos) << l;
        // Everything after the second space is the name, so
        // "CDelvora32chs::operator=(CDelvora32chs const&)" stays whole despite its own space. The
        // set also merges symbols that demangle alike, such as the complete and base variants of a
        // constructor.
        names.insert(l.substr(b + 1));
    }
    // A failed nm would otherwise look like a library without exports.
    ASSERT_EQ(::pclose(p), 0) << "nm failed";
    const std::set<std::string> expected = {
        "DlvLoadString",
        "fnDelvora32chs()",
        "nDelvora32chs",
        "CDelvora32chs::CDelvora32chs()",
        "CDelvora32chs::operator=(CDelvora32chs const&)",
    };
    // Comparing whole sets catches an extra export as well as a missing one.
    EXPECT_EQ(names, expected);

    Library lib;
    ASSERT_NE(lib.lookup, nullptr) << ::dlerror();
    // dlsym takes the mangled name: 14 is the length of fnDelvora32chs and v means no parameters.
    // A global variable such as nDelvora32chs is not mangled.
    auto fn = reinterpret_cast<int (*)()>(::dlsym(lib.handle, "_Z14fnDelvora32chsv"));
    auto n = static_cast<const int*>(::dlsym(lib.handle, "nDelvora32chs"));
    ASSERT_NE(fn, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(*n, 0);
    EXPECT_EQ(lib(0), nullptr);
    // The id fits a 32-bit unsigned but not a signed int, so a lookup that mixed the two would
    // show here.
    EXPECT_EQ(lib(4000000000u), nullptr) << "an id of no table";
}

TEST(ChineseLibrary, EveryTranslatableIdHasAChineseTextWithTheRussianPlaceholders) {
    Library lib;
    ASSERT_NE(lib.lookup, nullptr) << ::dlerror();
    const auto kept = KeptIds();
    const auto fileOf = RussianFileOf();
    // Faults are gathered and reported once at the end, grouped by the file a translator has to
    // open, instead of stopping at the first.
    std::map<std::string, std::vector<std::string>> faults; // by Russian file
    size_t count = 0, checked = 0;
    for (unsigned id : StringIds()) {
        if (kept.count(id))
            continue;
        ++checked;
        const std::string f = Fault(lib, id);
        if (f.empty())
            continue;
        ++count;
        // An id found in no Russian file goes under "?". The Russian text is put on one line and
        // cut to 80 bytes to keep the report readable.
        faults[fileOf.count(id) ? fileOf.at(id) : "?"].push_back(std::to_string(id) + " " + f + ": " +
                                                                 OneLine(LoadString(id)).substr(0, 80));
    }
    std::string report;
    for (const auto& [file, list] : faults) {
        report += file + " (" + std::to_string(list.size()) + "):\n";
        for (const std::string& l : list)
            report += "  " + l + "\n";
    }
    EXPECT_EQ(count, 0u) << count << " of " << checked << " translatable ids fail:\n" << report;
}

TEST(ChineseLibrary, KeptIdsAreTheRussianBytesAndNeverTranslated) {
    Library lib;
    ASSERT_NE(lib.lookup, nullptr) << ::dlerror();
    std::vector<std::string> bad;
    const auto kept = KeptIds(&bad);
    EXPECT_TRUE(bad.empty()) << "rows not id<TAB>reason: " << (bad.empty() ? "" : bad.front());
    // Ids taken from the Chinese source files rather than from the built library, since the
    // library answers for kept ids too and could not tell the two apart.
    std::set<unsigned> translated;
    for (const std::string& f : IncFiles(kRes + "/zh"))
        for (unsigned id : IncIds(kRes + "/zh/" + f))
            translated.insert(id);
    for (const auto& [id, why] : kept) {
        EXPECT_TRUE(HasString(id)) << id << " is kept but not in the program's table";
        EXPECT_FALSE(translated.count(id)) << id << " is kept and translated too";
        // Without a text in the program there is nothing to compare with; the expectation above
        // has already recorded the failure.
        if (!HasString(id))
            continue;
        const char* zh = lib(id);
        ASSERT_NE(zh, nullptr) << id;
        EXPECT_EQ(std::string(zh), LoadString(id)) << id << " differs from the program's bytes";
    }
    // The settings keys the program cannot do without, by their texts.
    for (unsigned id : StringIds()) {
        const std::string ru = LoadString(id);
        // These are found by text and not by number, so they are still checked if their ids
        // change.
        if (ru == "SectView" || ru == "CurLang" || ru == "Delvora32chs.dll" || ru == "Delvora32enu.dll") {
            EXPECT_TRUE(kept.count(id)) << id << " \"" << ru << "\" must stay as it is";
        }
    }
}

TEST(ChineseLibrary, EveryMenuTextHasItsChineseCounterpart) {
    Library lib;
    ASSERT_NE(lib.lookup, nullptr) << ::dlerror();
    const auto kept = KeptIds();
    std::vector<unsigned> menus(menu::MenuIds().begin(), menu::MenuIds().end());
    menus.push_back(135); // the acquisition window's
    size_t rows = 0;
    for (unsigned m : menus) {
        ASSERT_FALSE(menu::Table(m).empty()) << m;
        for (const menu::Row& r : menu::Table(m)) {
            // Only popups and items show a text; other kinds of row have nothing to translate.
            if (r.kind != menu::RowKind::Popup && r.kind != menu::RowKind::Item)
                continue;
            // A textId of 0 means the command's own id is also the id of its text.
            const unsigned text = r.textId ? r.textId : r.id;
            if (!HasString(text))
                continue; // the framework's own items (recent files, windows) carry no text of ours
            ++rows;
            // A kept text (a name such as "GPS") is given as it is, and holds no Russian either.
            const char* zh = lib(text);
            EXPECT_TRUE(zh && (kept.count(text) || HasHan(zh)) && !HasCyrillic(zh))
                << "menu " << m << ", command " << r.id << ", text " << text << ": " << (zh ? zh : "missing");
        }
    }
    // Rows without a text are skipped, so a broken table could leave nothing checked and still
    // pass. This floor prevents that.
    EXPECT_GT(rows, 100u);
}

TEST(ChineseLibrary, TextsTheOldLibraryLackedAreSupplied) {
    // Window settings of the non-linearity window, an HTML table head, the
    // equipment-test prompts and the Chinese language command's own text.
    Library lib;
    ASSERT_NE(lib.lookup, nullptr) << ::dlerror();
    const auto kept = KeptIds();
    for (unsigned id : {32988u, 33101u, 33102u, 33103u, 33104u, 33105u, 33119u, 33203u, 33210u, 33216u, 33217u,
                        33218u, 40026u}) {
        if (!HasString(id))
            continue; // a text this program does without: nothing to supply
        const char* zh = lib(id);
        EXPECT_NE(zh, nullptr) << id;
        // The expectation above does not stop the test on a null, so it is tested again here. Kept
        // ids are exempt because Fault demands a Chinese character.
        if (zh && !kept.count(id)) {
            EXPECT_TRUE(Fault(lib, id).empty()) << id << ": " << Fault(lib, id);
        }
    }
}

TEST(ChineseLibrary, EachChineseFileFollowsItsRussianFile) {
    const auto russian = IncFiles(kRes + "/strings");
    for (const std::string& f : IncFiles(kRes + "/zh")) {
        if (!std::binary_search(russian.begin(), russian.end(), f)) {
            ADD_FAILURE() << "zh/" << f << " has no Russian file";
            // Goes on to the next file, so one stray file does not hide faults in the others.
            continue;
        }
        const auto ru = IncIds(kRes + "/strings/" + f);
        const std::set<unsigned> own(ru.begin(), ru.end());
        std::set<unsigned> seen;
        for (unsigned id : IncIds(kRes + "/zh/" + f)) {
            // Together the two checks tie each translation to the matching file and allow it there
            // once. An id moved to another Chinese file fails here even though the built library
            // might still return its text.
            EXPECT_TRUE(own.count(id)) << "zh/" << f << ": " << id << " is not an id of strings/" << f;
            // insert reports false in second when the id was already in the set.
            EXPECT_TRUE(seen.insert(id).second) << "zh/" << f << ": " << id << " twice";
        }
    }
}
