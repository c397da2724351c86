/*
 * Parses label lines into numbered entries. The bytes are first split into lines and brought to
 * UTF-8, with the encoding judged from the line feeds; each line is then accepted or skipped on
 * its own. Entries and codes grow in step, so one index serves both.
 */
#include "LabelSetFile.h"

#include "Codepage.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace dlv {

namespace {


// Up to two trailing control characters (the line's CR and LF) go.
template <class S> void DropLineEnd(S &line) {
    // The bound of two takes off one CR LF pair and leaves earlier control characters. Bytes of
    // 128 and up stay, whether char is signed or not.
    for (int i = 0; i < 2 && !line.empty() && line.back() >= 1 && line.back() <= 31; ++i)
        line.pop_back();
}

// "code word": the entry "%d %s" when the code is 1 to 9.
bool ParseLine(const std::string &line, LabelSet &set, int count) {
    int code = 0;
    char word[256] = {};
    // The width 255 leaves room for the terminator in word. %s stops at a blank, so "3 Gas pipe"
    // gives the entry "3 Gas".
    if (std::sscanf(line.c_str(), "%d %255s", &code, word) != 2 || code < 1 || code > 9)
        return false;
    set.entries.push_back(std::to_string(code) + " " + word);
    // count is the number of entries before the push above, so the code lands at the index of its
    // entry; the caller keeps it below 9.
    set.codes[size_t(count)] = code;
    return true;
}

// Lines of the file as UTF-8; utf16 false when no 16-bit line feed was found.
std::vector<std::string> SplitLines(const std::string &bytes, bool &utf16) {
    std::vector<std::string> lines;
    utf16 = false;
    // Steps by whole pairs, so a 0x0A that is the high byte of a character is not mistaken for a
    // line feed. Text without any line feed is therefore read as 8-bit.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] == '\n' && bytes[i + 1] == 0) {
            utf16 = true;
            break;
        }
    if (utf16) {
        std::u16string line;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // The casts to uint8_t prevent sign extension: the bytes 1C 04 give 0x041C.
            const char16_t u = char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
            line += u;
            if (u == u'\n') {
                DropLineEnd(line);
                lines.push_back(Utf16ToUtf8(line));
                line.clear();
            }
        }
        // The last line may lack a line feed and would be lost without this.
        if (!line.empty()) {
            DropLineEnd(line);
            lines.push_back(Utf16ToUtf8(line));
        }
        return lines;
    }
    std::string line;
    for (char c : bytes) {
        line += c;
        if (c == '\n') {
            DropLineEnd(line);
            lines.push_back(AnsiToUtf8(line));
            line.clear();
        }
    }
    if (!line.empty()) {
        DropLineEnd(line);
        lines.push_back(AnsiToUtf8(line));
    }
    return lines;
}

} // namespace

LabelSet ParseLabelSet(const std::string &bytes) {
    bool utf16 = false;
    LabelSet read;
    for (const std::string &line : SplitLines(bytes, utf16)) {
        // Counts accepted entries, not lines, so skipped lines do not use up a place.
        if (read.entries.size() >= 9)
            break;
        ParseLine(line, read, int(read.entries.size()));
    }
    return read;
}

bool ReadLabelSet(const std::string &path, LabelSet &set) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    set = ParseLabelSet(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    return true;
}

} // namespace dlv
