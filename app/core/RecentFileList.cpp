/*
 * Keeps a bounded list of paths in memory and mirrors it to numbered settings keys. Add and Remove
 * write the whole list at once, so ReadList has to run before the first change, or the stored
 * paths are overwritten.
 */
#include "RecentFileList.h"

#include "Settings.h"

#include <algorithm>

namespace dlv {
namespace {
const char* kSectionRecentFileList = "Recent File List";
std::string Key(int i) { return "File" + std::to_string(i + 1); }
} // namespace

void CRecentFileList::ReadList() {
    m_entries.clear();
    for (int i = 0; i < m_nSize; ++i) {
        std::string p = GetProfileString(kSectionRecentFileList, Key(i), "");
        // Empty keys are skipped and the rest close up: File1 and File3 alone become indexes 0 and
        // 1.
        if (!p.empty())
            m_entries.push_back(p);
    }
}

void CRecentFileList::WriteList() const {
    for (int i = 0; i < m_nSize; ++i) {
        // Slots past the end are deleted so that a shortened list leaves no old path: with 3
        // entries of 8, File4 to File8 go.
        if (i < static_cast<int>(m_entries.size()))
            WriteProfileString(kSectionRecentFileList, Key(i), m_entries[static_cast<size_t>(i)]);
        else
            AppSettings().DeleteKey(kSectionRecentFileList, Key(i));
    }
}

void CRecentFileList::Add(const std::string& path) {
    if (path.empty())
        return;
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
    m_entries.insert(m_entries.begin(), path);
    if (static_cast<int>(m_entries.size()) > m_nSize)
        m_entries.resize(static_cast<size_t>(m_nSize));
    WriteList();
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < static_cast<int>(m_entries.size())) {
        m_entries.erase(m_entries.begin() + index);
        WriteList();
    }
}

CRecentFileList& RecentFiles() {
    static CRecentFileList list(8);
    return list;
}

} // namespace dlv
