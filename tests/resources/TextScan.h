#pragma once
// What the text tests look at in a string: its characters, its Cyrillic and
// Chinese letters, its printf and Qt placeholders.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace dlv::test {

// Code points of UTF-8 text; a malformed byte stands for itself.
inline std::u32string CodePoints(const std::string& s) {
    std::u32string r;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (n == 1 || i + n > s.size()) {
            r += char32_t(c);
            ++i;
            continue;
        }
        char32_t cp = c & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        r += cp;
        i += n;
    }
    return r;
}

inline bool HasCyrillic(const std::string& s) {
    for (char32_t c : CodePoints(s))
        if (c >= 0x400 && c <= 0x52F)
            return true;
    return false;
}

inline bool HasHan(const std::string& s) {
    for (char32_t c : CodePoints(s))
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF))
            return true;
    return false;
}

// The printf specifiers and Qt placeholders of a text, in order.
inline std::vector<std::string> Placeholders(const std::string& s) {
    static const std::regex spec(
        R"(%%|%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|q|j|z|t|I64|I32)?[diouxXeEfFgGaAcspn]|%L?\d{1,2})");
    std::vector<std::string> r;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), spec); it != std::sregex_iterator(); ++it)
        r.push_back(it->str());
    return r;
}

// A text on one line of a report: control characters as C escapes.
inline std::string OneLine(const std::string& s) {
    std::string r;
    for (char c : s)
        r += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
    return r;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

// The rows of a list file: its lines without the empty ones and the # comments.
inline std::vector<std::string> ListRows(const std::string& path) {
    std::vector<std::string> rows;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            rows.push_back(line);
    return rows;
}

// The ids of a string file ({id, "text"}, lines), in order.
inline std::vector<unsigned> IncIds(const std::string& path) {
    static const std::regex row(R"(^\{(\d+),)");
    std::vector<unsigned> ids;
    std::istringstream in(ReadText(path));
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, row))
            ids.push_back(static_cast<unsigned>(std::stoul(m[1])));
    return ids;
}

} // namespace dlv::test
