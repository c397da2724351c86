/*
 * Answers a text request from the installed lookup first and from the built-in table second. The
 * lookup is a single atomic pointer, which SetStringLookup replaces for later calls. HasString and
 * StringIds consult the built-in table alone, whatever lookup is installed.
 */
#include "StringTable.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace dlv {
namespace {

struct Entry {
    unsigned id;
    const char* text;
};

// Each file under strings/ holds lines {id, "text"}, one subsystem a file.
const Entry kRussian[] = {
#include "AllStrings.inc"
};

std::atomic<StringLookup> g_lookup{nullptr};

const Entry* Find(unsigned id) {
    // If an id is repeated in the table, its first row wins.
    for (const Entry& e : kRussian)
        if (e.id == id)
            return &e;
    return nullptr;
}

} // namespace

std::string LoadString(unsigned id) {
    if (StringLookup l = g_lookup.load())
        if (const char* t = l(id))
            return t;
    const Entry* e = Find(id);
    return e ? e->text : std::string();
}

bool HasString(unsigned id) { return Find(id) != nullptr; }

std::vector<unsigned> StringIds() {
    std::vector<unsigned> ids;
    for (const Entry& e : kRussian)
        ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    // unique drops only neighbouring equals, hence the sort before it.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void SetStringLookup(StringLookup lookup) { g_lookup.store(lookup); }

} // namespace dlv
