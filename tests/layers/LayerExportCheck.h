#pragma once
// What the layer export tests share: the HTML table as html.parser reads
// it, output split into lines, a depth as the tables print it.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace dlv::test {

// Rows of the tables of an HTML page, cells joined by '|', one row a line.
inline const char* const kHtmlRows = R"(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s):
        super().__init__(); s.rows=[]; s.cell=None
    def handle_starttag(s, t, a):
        if t == 'tr': s.rows.append([])
        if t == 'td': s.cell = ''
    def handle_endtag(s, t):
        if t == 'td': s.rows[-1].append(s.cell); s.cell = None
    def handle_data(s, d):
        if s.cell is not None: s.cell += d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())
for r in p.rows: print('|'.join(r))
)";

inline std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

// Millimetres as the HTML table writes centimetres.
inline std::string Cm(int mm) {
    char b[32];
    std::snprintf(b, sizeof b, "%5.1f", mm * 0.1);
    return b;
}

} // namespace dlv::test
