/*
 * Rewrites Windows-style dialog filters into the form Qt takes. Text without a "|" is a single
 * filter whose parentheses are rewritten by OneFilter; otherwise the text is split into name and
 * pattern pairs. Append joins the results with ";;" and drops empty ones.
 */
#include "FileFilter.h"

#include <vector>

namespace dlv {
namespace {

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// "*.a;*.b" or "*.a; *.b" -> "*.a *.b".
std::string Patterns(const std::string& list) {
    std::string out;
    size_t start = 0;
    // The last piece ends at list.size(), which puts start one past it and ends the loop. In "*.a;
    // *.b" the piece between ';' and the blank is empty and is skipped.
    while (start <= list.size()) {
        size_t end = list.find_first_of("; ", start);
        if (end == std::string::npos)
            end = list.size();
        const std::string p = list.substr(start, end - start);
        if (!p.empty())
            out += (out.empty() ? "" : " ") + p;
        start = end + 1;
    }
    return out;
}

// "Name (*.a;*.b)" -> "Name (*.a *.b)"; text without patterns stays.
std::string OneFilter(const std::string& text) {
    // The last parentheses are taken, so earlier ones stay part of the name.
    const size_t open = text.rfind('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return Trim(text);
    return Trim(text.substr(0, open)) + " (" + Patterns(text.substr(open + 1, close - open - 1)) + ")";
}

void Append(std::string& out, const std::string& f) {
    if (f.empty())
        return;
    if (!out.empty())
        out += ";;";
    out += f;
}

} // namespace

std::string DialogFilter(const std::string& filters) {
    if (filters.find('|') == std::string::npos)
        return OneFilter(filters);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= filters.size()) {
        size_t end = filters.find('|', start);
        if (end == std::string::npos)
            end = filters.size();
        parts.push_back(filters.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    // "Name|*.a;*.b|All|*.*||" splits into six parts, the last two empty, and gives "Name (*.a
    // *.b);;All (*.*)". The bound i + 1 leaves out a name that has no pattern part.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string name = Trim(parts[i]);
        if (name.empty())
            break; // the closing "||"
        // Qt matches what stands in the parentheses: the pair's patterns go there.
        const size_t open = name.rfind('(');
        // Patterns already shown in the name are cut off so that they do not appear twice: "Name
        // (*.a)" with "*.a;*.b" becomes "Name (*.a *.b)".
        const std::string shown = Trim(open == std::string::npos ? name : name.substr(0, open));
        Append(out, shown + " (" + Patterns(parts[i + 1]) + ")");
    }
    return out;
}

std::string DialogFilter(std::initializer_list<std::string> filters) {
    std::string out;
    for (const std::string& f : filters)
        Append(out, DialogFilter(f));
    return out;
}

} // namespace dlv
