#include "Delvora32chs.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

struct Entry {
    unsigned id;
    const char* text;
};

// Ids that are not interface text (setting names, file names, formats), as
// the program's own table has them; generated from it at build time.
const Entry kKept[] = {
#include "KeptStrings.inc"
    {0, nullptr}, // the end; keeps the table well-formed when empty
};

// The translations, one file per file of the program's table.
const Entry kChinese[] = {
#include "AllChinese.inc"
    {0, nullptr},
};

// By id; a kept id comes first, so that a translation can never move a key.
const std::vector<Entry>& Index() {
    static const std::vector<Entry> index = [] {
        std::vector<Entry> v;
        for (const Entry& e : kKept)
            if (e.text)
                v.push_back(e);
        for (const Entry& e : kChinese)
            if (e.text)
                v.push_back(e);
        std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        return v;
    }();
    return index;
}

} // namespace

CDelvora32chs::CDelvora32chs() {}

CDelvora32chs& CDelvora32chs::operator=(const CDelvora32chs&) { return *this; }

int nDelvora32chs = 0;

int fnDelvora32chs() { return 42; }

extern "C" const char* DlvLoadString(unsigned id) {
    const std::vector<Entry>& v = Index();
    auto it = std::lower_bound(v.begin(), v.end(), id, [](const Entry& e, unsigned i) { return e.id < i; });
    return it != v.end() && it->id == id ? it->text : nullptr;
}
