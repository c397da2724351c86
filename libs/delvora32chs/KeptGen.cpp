// Writes the kept ids of the Chinese library as C table rows, their texts
// taken byte for byte from the program's own table.
// KeptGen kept-strings.txt out.inc
#include "StringTable.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s kept-strings.txt out.inc\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        unsigned id = 0;
        if (std::sscanf(line.c_str(), "%u", &id) != 1)
            continue;
        // An id the program lacks is left to the library's tests to report.
        if (!dlv::HasString(id))
            continue;
        out << '{' << id << ", \"";
        for (unsigned char c : dlv::LoadString(id)) {
            if (c == '"' || c == '\\')
                out << '\\' << c;
            else if (c >= 0x20 && c < 0x7F)
                out << c;
            else {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\%03o", c);
                out << esc;
            }
        }
        out << "\"},\n";
    }
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o << out.str();
    return o.good() ? 0 : 1;
}
