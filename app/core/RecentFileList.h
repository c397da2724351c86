#pragma once
// The recent-file list: 8 entries, newest first, kept in the settings
// section "Recent File List" as "File1".."File8".
#include <string>
#include <vector>

namespace dlv {

class CRecentFileList {
public:
    explicit CRecentFileList(int size = 8) : m_nSize(size) {}
    void ReadList();
    void WriteList() const;
    // Moves path to the top (a path already listed moves up), writes the list.
    void Add(const std::string& path);
    void Remove(int index);
    const std::vector<std::string>& Entries() const { return m_entries; }

private:
    int m_nSize;
    std::vector<std::string> m_entries;
};

// The application's list.
CRecentFileList& RecentFiles();

} // namespace dlv
