#pragma once
// The railway run description of the track-geometry cars (Инфотранс XML).
// It is not parsed as XML: every value is the text between the two double
// quotes after a key, found by plain substring search, as the cars' own
// software reads it. Text is UTF-8 here, converted from the legacy code page
// when the file is read.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dlv {

// One kilometre of the run; nLength 0 marks an empty entry.
struct KmTableEntry {
    int32_t nKm;
    int32_t nBegin;      // run position (m) of the kilometre's first metre
    int32_t nFirstMetre;
    int32_t nLastMetre;
    int32_t nLength;     // nLastMetre - nFirstMetre + 1
};
static_assert(sizeof(KmTableEntry) == 20);

inline constexpr int kKmTableSize = 1000;
using KmTable = std::array<KmTableEntry, kKmTableSize>;
// Files of this size or more are not read.
inline constexpr int64_t kMaxRunFileBytes = 8388608;

// Merges the kilometre into the table (a new entry at the first empty one);
// runLength takes the largest begin + length. False when the table is full.
bool AddKm(KmTable& table, int km, int firstMetre, int lastMetre, int begin, int& runLength);
// The used entries in ascending kilometre order.
void SortKmTable(KmTable& table);
// Smallest and largest kilometre number (or their indices); both 0 when the
// smallest is not below the largest.
void GetKmRange(const KmTable& table, int& min, int& max, bool asIndex);
// Metres along the run between two positions (km × 1000 + m); 0 when either
// kilometre is not in the table.
int64_t GetDistance(const KmTable& table, int begin, int end);
// The position range of the spin buttons: first metre of the lowest
// kilometre to the end of the highest. False for an empty table.
bool GetKmSpinRange(const KmTable& table, int& lo, int& hi);

// Value between the first two quotes after the first key at or after from;
// returns the position after the closing quote, or npos (value unchanged).
// A value of 100 characters or more is found but empty.
size_t FindAttribute(std::string_view text, size_t from, std::string_view key, std::string& value);

class CProezdRun {
public:
    enum class ReadStatus { Ok, OpenFailed, TooLarge };
    // Reads the file as 8-bit text and parses it; *err gets errno on OpenFailed.
    ReadStatus ReadFile(const std::string& path, int* err = nullptr);
    // Parses a whole file's text (UTF-8); a text without the run element
    // drops the previous run text and keeps the sections.
    void Parse(std::string_view text);

    bool HasRun() const { return !m_runText.empty(); }
    std::string RunDescription() const;
    struct Section {
        std::string name;
        size_t start; // within the run text
    };
    const std::vector<Section>& Sections() const { return m_sections; }
    // Description of the section and its kilometre lines; with table, the
    // kilometres are merged into it.
    std::string SectionDescription(int section);
    struct KmLine {
        std::string text;
        int length;
    };
    std::vector<KmLine> KmLines(int section, KmTable* table = nullptr, int* runLength = nullptr);
    // Every section's kilometres into the table (which keeps what it had).
    void BuildTable(KmTable& table, int& runLength);

private:
    bool Fragment(int section, std::string& own, std::string& kmList) const;
    std::string m_runText;
    std::string m_number, m_car, m_audit, m_year, m_month, m_railway;
    std::vector<Section> m_sections;
};

} // namespace dlv
