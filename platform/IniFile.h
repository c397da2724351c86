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

    const std::string& Path() const { return m_path; }

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    double GetDouble(const std::string& section, const std::string& key, double def) const;

    // Each write goes to disk at once (temporary file and rename, so a crash
    // never leaves half a file). False when the file cannot be written.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, int value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);
    bool DeleteAll();

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;

    // Re-reads the file (another process may have changed it).
    void Reload();

private:
    struct Entry { std::string key, value; };
    struct Section { std::string name; std::vector<Entry> entries; };

    void LoadLocked();
    bool SaveLocked() const;
    const Section* FindLocked(const std::string& name) const;
    Section* FindLocked(const std::string& name);

    std::string m_path;
    mutable std::mutex m_mutex;
    std::vector<Section> m_sections;
};

} // namespace dlv
