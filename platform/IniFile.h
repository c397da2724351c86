#pragma once
// A Windows-style INI file: sections of key=value lines, names compared
// without regard to ASCII case. Stands in for the registry key of the
// application and for the private INI files beside the program.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dlv {

class IniFile {
public:
    explicit IniFile(std::string path);
    // A deferred file still holding unwritten values writes them now.
    ~IniFile();

    const std::string& Path() const { return m_path; }

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    double GetDouble(const std::string& section, const std::string& key, double def) const;

    // A write that changes a value goes to disk at once (temporary file and
    // rename, so a crash never leaves half a file), or with SetDeferred at the
    // next Flush; a write of the value already there writes nothing. False
    // when the file cannot be written. DeleteAll is always written at once.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, int value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);
    bool DeleteAll();

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;

    // Re-reads the file (another process may have changed it), after writing
    // the values still pending.
    void Reload();

    // Deferred: changes are kept until Flush (or the destructor), so that
    // many writes in a row cost one file write.
    void SetDeferred(bool deferred);
    // Writes pending changes; true when none are left.
    bool Flush();
    // Forgets the pending changes and reads the file again.
    void Discard();

private:
    struct Entry { std::string key, value; };
    struct Section { std::string name; std::vector<Entry> entries; };

    void LoadLocked();
    bool SaveLocked() const;
    bool CommitLocked(bool now);
    const Section* FindLocked(const std::string& name) const;
    Section* FindLocked(const std::string& name);

    std::string m_path;
    mutable std::mutex m_mutex;
    std::vector<Section> m_sections;
    bool m_deferred = false;
    bool m_dirty = false;
};

} // namespace dlv
