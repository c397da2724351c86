/*
 * Keeps an INI file in memory as ordered sections of key and value entries, and writes the whole
 * file anew when it changes. Public methods take m_mutex, directly or through the method they
 * call, and the methods ending in Locked rely on it being held. Changes end in CommitLocked, which
 * saves at once or, in deferred mode, only marks them as pending in m_dirty. Pending changes reach
 * the file through Flush, Reload, the end of deferred mode or the destructor.
 */
#include "IniFile.h"

#include "FileUtil.h"
#include "NumText.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dlv {
namespace {

bool SameName(const std::string& a, const std::string& b) {
    // Sizes are compared first because std::equal reads as many characters of b as a has. Only
    // ASCII letters are folded, so other bytes must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}


} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)) {
    std::lock_guard lock(m_mutex);
    LoadLocked();
}

IniFile::~IniFile() { Flush(); }

void IniFile::Reload() {
    std::lock_guard lock(m_mutex);
    // Our own pending values reach the file before it is read again.
    if (m_dirty)
        CommitLocked(true);
    LoadLocked();
}

void IniFile::SetDeferred(bool deferred) {
    std::lock_guard lock(m_mutex);
    m_deferred = deferred;
    // Leaving deferred mode writes what had piled up, since later changes are saved one by one.
    if (!deferred && m_dirty)
        CommitLocked(true);
}

bool IniFile::Flush() {
    std::lock_guard lock(m_mutex);
    return !m_dirty || CommitLocked(true);
}

void IniFile::Discard() {
    std::lock_guard lock(m_mutex);
    // Dropped before the reload, so that the abandoned values are not written by a later Flush.
    m_dirty = false;
    LoadLocked();
}

bool IniFile::CommitLocked(bool now) {
    // With now set, deferral is overridden; Flush and DeleteAll depend on this.
    if (m_deferred && !now) {
        m_dirty = true;
        return true;
    }
    const bool ok = SaveLocked();
    // Pending changes stay marked when the save fails, so the next Flush tries them again.
    if (ok)
        m_dirty = false;
    return ok;
}

void IniFile::LoadLocked() {
    m_sections.clear();
    std::ifstream in(m_path, std::ios::binary);
    // A missing or unreadable file counts as an empty one.
    if (!in)
        return;
    std::string line;
    Section* cur = nullptr;
    while (std::getline(in, line)) {
        std::string t = TrimBlanks(line);
        // Comment lines are not kept in memory, so the next save writes the file without them.
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            std::string name = t.substr(1, t.size() - 2);
            // A section that appears twice is merged into its first occurrence.
            cur = FindLocked(name);
            if (!cur) {
                m_sections.push_back({name, {}});
                // push_back may move the sections, so cur is taken afresh from the vector.
                cur = &m_sections.back();
            }
            continue;
        }
        // The first '=' divides the line, so "a=b=c" is key "a" with value "b=c". Entries before
        // any section header are ignored.
        size_t eq = t.find('=');
        if (eq == std::string::npos || !cur)
            continue;
        std::string key = TrimBlanks(t.substr(0, eq));
        std::string value = TrimBlanks(t.substr(eq + 1));
        auto it = std::find_if(cur->entries.begin(), cur->entries.end(),
                               [&](const Entry& e) { return SameName(e.key, key); });
        // For a repeated key the last value wins, in the place of the first.
        if (it != cur->entries.end())
            it->value = value;
        else
            cur->entries.push_back({key, value});
    }
}

bool IniFile::SaveLocked() const {
    std::ostringstream out;
    for (const Section& s : m_sections) {
        out << '[' << s.name << "]\n";
        for (const Entry& e : s.entries)
            out << e.key << '=' << e.value << '\n';
        out << '\n';
    }
    return WriteFileAtomically(m_path, out.str());
}

const IniFile::Section* IniFile::FindLocked(const std::string& name) const {
    for (const Section& s : m_sections)
        if (SameName(s.name, name))
            return &s;
    return nullptr;
}

IniFile::Section* IniFile::FindLocked(const std::string& name) {
    // Reuses the const search; the cast is valid because this object is not const here. The
    // pointer holds only until m_sections changes.
    return const_cast<Section*>(static_cast<const IniFile*>(this)->FindLocked(name));
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    std::lock_guard lock(m_mutex);
    const Section* s = FindLocked(section);
    if (!s)
        return std::nullopt;
    for (const Entry& e : s->entries)
        if (SameName(e.key, key))
            return e.value;
    return std::nullopt;
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    auto v = Get(section, key);
    return v ? *v : def;
}

int IniFile::GetInt(const std::string& section, const std::string& key, int def) const {
    auto v = Get(section, key);
    if (!v || v->empty())
        return def;
    char* end = nullptr;
    long long n = std::strtoll(v->c_str(), &end, 10);
    // No digits at the start means the default; trailing text is ignored, so "12abc" gives 12.
    if (end == v->c_str())
        return def;
    // The registry keeps DWORDs: values above INT_MAX come back wrapped.
    return static_cast<int>(static_cast<unsigned long long>(n) & 0xFFFFFFFFu);
}

double IniFile::GetDouble(const std::string& section, const std::string& key, double def) const {
    auto v = Get(section, key);
    if (!v || v->empty())
        return def;
    char* end = nullptr;
    double d = std::strtod(v->c_str(), &end);
    return end == v->c_str() ? def : d;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    Section* s = FindLocked(section);
    if (!s) {
        m_sections.push_back({section, {}});
        s = &m_sections.back();
    }
    std::string v = value;
    // A line break would split the entry in two when the file is read back.
    std::replace(v.begin(), v.end(), '\n', ' ');
    auto it = std::find_if(s->entries.begin(), s->entries.end(), [&](const Entry& e) { return SameName(e.key, key); });
    if (it != s->entries.end()) {
        // Compared after the replacement, so the test is against the text as it would be stored.
        if (it->value == v)
            return true; // nothing changed: the file is not written again
        it->value = v;
    } else {
        s->entries.push_back({key, v});
    }
    return CommitLocked(false);
}

bool IniFile::WriteInt(const std::string& section, const std::string& key, int value) {
    // Takes no lock here: WriteString does.
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::lock_guard lock(m_mutex);
    Section* s = FindLocked(section);
    if (!s)
        return true;
    // An absent key counts as deleted and causes no write.
    if (std::erase_if(s->entries, [&](const Entry& e) { return SameName(e.key, key); }) == 0)
        return true;
    return CommitLocked(false);
}

bool IniFile::DeleteSection(const std::string& section) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sections, [&](const Section& s) { return SameName(s.name, section); });
    return CommitLocked(false);
}

bool IniFile::DeleteAll() {
    std::lock_guard lock(m_mutex);
    m_sections.clear();
    // Written at once, even in deferred mode.
    return CommitLocked(true);
}

std::vector<std::string> IniFile::Sections() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> r;
    for (const Section& s : m_sections)
        r.push_back(s.name);
    return r;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> r;
    // An unknown section gives an empty list, the same as a section without entries.
    if (const Section* s = FindLocked(section))
        for (const Entry& e : s->entries)
            r.push_back(e.key);
    return r;
}

} // namespace dlv
