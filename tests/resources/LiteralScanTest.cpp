// Every string literal with a Cyrillic letter in the program's sources is an
// interface text read through the string table, or it is in the allow-list
// with its reason; an allow-list row that matches nothing fails too.
#include "TextScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>

using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

// Root of the source tree, set by the build; the walk, the allow-list's path and the relative
// names in the report all start from it.
const std::string kRoot = DLV_SOURCE_DIR;

struct Literal {
    std::string text; // as written, quotes included, without its prefix
    // Where the literal opens, counted from 1; it is stored before the scan moves past the text,
    // so a raw string over several lines reports its first.
    int line;
};

bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The string literals of C or C++ source, comments and character literals skipped.
std::vector<Literal> StringLiterals(const std::string& s) {
    std::vector<Literal> out;
    int line = 1;
    size_t i = 0;
    const size_t n = s.size();
    // Branches that jump over a span never pass its newlines through the '\n' case, so they count
    // them here, for [from, to).
    auto countLines = [&](size_t from, size_t to) { line += int(std::count(s.begin() + from, s.begin() + to, '\n')); };
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            // Stops at the newline without consuming it, so that the '\n' branch counts the line.
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            e = e == std::string::npos ? n : e + 2;
            countLines(i, e);
            i = e;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number, digit separators included (1'000).
            while (i < n && (IdentChar(s[i]) || s[i] == '.' || s[i] == '\'' ||
                             ((s[i] == '+' || s[i] == '-') && std::strchr("eEpP", s[i - 1]))))
                ++i;
        } else if (IdentChar(c)) {
            // Digits were taken by the branch above, so a word starts here. It is read whole, so a
            // name that merely ends in R is not mistaken for a raw string prefix.
            size_t b = i;
            while (i < n && IdentChar(s[i]))
                ++i;
            const std::string word = s.substr(b, i - b);
            if (i < n && s[i] == '"' && (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
                // Raw string: R"delim( ... )delim"
                const size_t open = s.find('(', i);
                if (open == std::string::npos)
                    break;
                // For R"x(...)x" the text between the quote and the parenthesis is x, so the end
                // looked for is )x" and a lone quote inside the string does not close it.
                const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
                size_t e = s.find(close, open);
                e = e == std::string::npos ? n : e + close.size();
                out.push_back({s.substr(i, e - i), line});
                countLines(i, e);
                i = e;
            }
            // Other prefixes (u8, u, U, L) leave i at the quote: the literal follows.
        } else if (c == '"' || c == '\'') {
            // A backslash takes the next character with it, so \" does not end the literal; a
            // newline ends an unclosed one.
            size_t e = i + 1;
            while (e < n && s[e] != c && s[e] != '\n')
                e += s[e] == '\\' ? 2 : 1;
            // Steps past the closing quote; the limit matters when the text ends first, since a
            // final backslash carries e beyond n.
            e = std::min(e + 1, n);
            // Character literals are consumed but not reported; otherwise the quote in '"' would
            // open a false string.
            if (c == '"')
                out.push_back({s.substr(i, e - i), line});
            i = e;
        } else {
            ++i;
        }
    }
    return out;
}

// The bytes a literal stands for: escapes decoded (\xD0\x9F and \u041F are Cyrillic too).
std::string Decoded(const std::string& lit) {
    std::string r;
    // Appends a code point as UTF-8, the form HasCyrillic reads: 0x41F gives 0xC0 | 0x10 = 0xD0,
    // then 0x80 | 0x1F = 0x9F.
    auto putCode = [&](unsigned long cp) {
        if (cp < 0x80) {
            r += char(cp);
        } else if (cp < 0x800) {
            r += char(0xC0 | (cp >> 6));
            r += char(0x80 | (cp & 0x3F));
        } else {
            r += char(0xE0 | (cp >> 12));
            r += char(0x80 | ((cp >> 6) & 0x3F));
            r += char(0x80 | (cp & 0x3F));
        }
    };
    for (size_t i = 0; i < lit.size(); ++i) {
        if (lit[i] != '\\' || i + 1 >= lit.size()) {
            r += lit[i];
            continue;
        }
        const char e = lit[++i];
        if (e == 'x') {
            // As in C++, a hex escape takes every hex digit that follows. i is left on the last
            // one because the loop's ++i steps past it; the other escapes do the same.
            size_t k = i + 1;
            unsigned v = 0;
            while (k < lit.size() && std::isxdigit(static_cast<unsigned char>(lit[k])))
                v = v * 16 + unsigned(std::stoi(std::string(1, lit[k++]), nullptr, 16));
            r += char(v & 0xFF);
            i = k - 1;
        } else if (e == 'u' || e == 'U') {
            const size_t len = e == 'u' ? 4 : 8;
            putCode(std::stoul(lit.substr(i + 1, len), nullptr, 16));
            i += len;
        } else if (e >= '0' && e <= '7') {
            // At most three octal digits, the first being e itself, so k starts at i: \320 is 3*64
            // + 2*8 + 0 = 208, the byte 0xD0.
            unsigned v = 0;
            size_t k = i;
            while (k < lit.size() && k < i + 3 && lit[k] >= '0' && lit[k] <= '7')
                v = v * 8 + unsigned(lit[k++] - '0');
            r += char(v & 0xFF);
            i = k - 1;
        } else {
            // Other escapes keep just their letter (\n becomes n), which is enough for a search
            // for Cyrillic.
            r += e;
        }
    }
    return r;
}

bool Scanned(const fs::path& p) {
    static const std::set<std::string> kinds = {".cpp", ".cc", ".cxx", ".c", ".h", ".hpp", ".hh", ".inc"};
    return kinds.count(p.extension().string()) > 0;
}

// Folders of the tree that keep their texts or are not the program's sources.
bool Skipped(const std::string& top) {
    // rfind(x, 0) == 0 is a prefix test, so build-debug is skipped like build. Only top-level
    // names come here; a folder called tests deeper down is scanned.
    return top == "resources" || top == "tests" || top == "libs" || top.rfind("third_party", 0) == 0 ||
           top.rfind("build", 0) == 0 || top.empty() || top[0] == '.';
}

// One row of the list; the scan sets used on a match, and a row still unused at the end fails the
// test.
struct Allowed {
    std::string path, literal;
    bool used = false;
};

// Rows without three tab-separated fields go to bad instead of the result, so the caller can
// report them.
std::vector<Allowed> AllowList(std::vector<std::string>& bad) {
    std::vector<Allowed> rows;
    for (const std::string& line : ListRows(kRoot + "/resources/allowed-literals.txt")) {
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        // The reason must not be empty, but it is only checked for, not kept.
        if (t2 == std::string::npos || t2 + 1 >= line.size()) {
            bad.push_back(line);
            continue;
        }
        // StringLiterals reports text from the quote on, so the row is cut to the same form to
        // compare equal.
        std::string lit = line.substr(t1 + 1, t2 - t1 - 1);
        // A prefix written with the literal (u8"...") is not part of it.
        const size_t q = lit.find('"');
        if (q != std::string::npos)
            lit = lit.substr(q);
        rows.push_back({line.substr(0, t1), lit});
    }
    return rows;
}

} // namespace

TEST(LiteralScan, TheScannerFindsLiteralsAsTheCompilerDoes) {
    const std::string src = "// \"в комментарии\"\n"
                            "/* \"и здесь\"\n */ int a = 1'000'000; char q = '\"';\n"
                            "auto s = u8\"Профиль\"; auto r = R\"x(сырой \" текст)x\";\n"
                            "auto e = \"\\xD0\\x9F\" \"\\u041f\" \"plain \\\" \\\\\";\n";
    const auto lits = StringLiterals(src);
    // An assertion that stops the test, because the lines below index lits up to 4.
    ASSERT_EQ(lits.size(), 5u);
    EXPECT_EQ(lits[0].text, "\"Профиль\"");
    EXPECT_EQ(lits[0].line, 4);
    EXPECT_EQ(lits[1].text, "\"x(сырой \" текст)x\"");
    EXPECT_TRUE(HasCyrillic(Decoded(lits[2].text))) << "escaped UTF-8";
    EXPECT_TRUE(HasCyrillic(Decoded(lits[3].text))) << "universal character name";
    EXPECT_EQ(lits[4].text, "\"plain \\\" \\\\\"");
    EXPECT_FALSE(HasCyrillic(Decoded(lits[4].text)));
}

TEST(LiteralScan, NoCyrillicLiteralOutsideTheStringTableButTheAllowedOnes) {
    std::vector<std::string> bad;
    std::vector<Allowed> allowed = AllowList(bad);
    EXPECT_TRUE(bad.empty()) << "allow-list rows not path<TAB>literal<TAB>reason: " << (bad.empty() ? "" : bad[0]);

    std::map<std::string, std::vector<std::string>> found; // by file
    size_t count = 0, files = 0;
    // Not recursive, so that Skipped rules out a whole top-level folder before it is walked.
    for (const auto& top : fs::directory_iterator(kRoot)) {
        const std::string name = top.path().filename().string();
        if (Skipped(name))
            continue;
        std::vector<fs::path> paths;
        if (top.is_regular_file())
            paths.push_back(top.path());
        else if (top.is_directory())
            for (const auto& e : fs::recursive_directory_iterator(top.path()))
                if (e.is_regular_file())
                    paths.push_back(e.path());
        for (const fs::path& p : paths) {
            if (!Scanned(p))
                continue;
            ++files;
            const std::string rel = fs::relative(p, kRoot).string();
            for (const Literal& l : StringLiterals(ReadText(p.string()))) {
                // The search uses the decoded bytes, but the allow-list is compared with the text
                // as written: a row must spell escapes just as the source does.
                if (!HasCyrillic(Decoded(l.text)))
                    continue;
                bool ok = false;
                // No early exit: duplicate rows are all marked used, and one row covers each
                // repeat of its literal in that file.
                for (Allowed& a : allowed)
                    if (a.path == rel && a.literal == l.text)
                        ok = a.used = true;
                if (!ok) {
                    ++count;
                    found[rel].push_back(std::to_string(l.line) + ": " + l.text);
                }
            }
        }
    }
    // Without a floor on the number of files, a wrong root would find no literals and pass.
    EXPECT_GT(files, 300u) << "the source tree was not found at " << kRoot;
    std::string report;
    for (const auto& [file, list] : found) {
        report += file + " (" + std::to_string(list.size()) + "):\n";
        for (const std::string& l : list)
            report += "  " + l + "\n";
    }
    EXPECT_EQ(count, 0u) << count << " Cyrillic literals in " << found.size()
                         << " files are neither read by id nor allowed:\n"
                         << report;
    for (const Allowed& a : allowed)
        EXPECT_TRUE(a.used) << "allow-list row matches nothing: " << a.path << " " << a.literal;
}
