/*
 * Reads a run's description from tagged text, lists its sections and their kilometres, and gathers
 * the kilometres into a fixed-size table. ReadFile converts the bytes to UTF-8 and hands them to
 * Parse, which keeps the run's text and notes where each section starts in it. The section methods
 * cut their part out of that text again on each call, so Parse has to come first. The free
 * functions work on the table alone, whose used entries stand at the front and end at the first
 * one of length 0.
 */
#include "ProezdRun.h"

#include "Codepage.h"
#include "File.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace dlv {

namespace {

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// atoi as the cars' files expect it: leading blanks, a sign, the digits that
// follow; anything else gives 0, and huge values are clamped.
int ToInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    int64_t v = 0;
    // Stopping at 2147483648 keeps the sum from overflowing however many digits follow, and still
    // lets a negative number reach INT32_MIN. "99999999999" gives 2147483647.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(INT32_MAX) + 1);
    return Clamp32(neg ? -v : v);
}

size_t Utf8Length(std::string_view s) {
    // Counts the bytes that are not continuation bytes, thus characters: two Cyrillic letters take
    // four bytes and count as 2.
    return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

int FindKm(const KmTable& t, int km) {
    // Kilometre 0 ends the search, so it can never be found itself.
    for (int i = 0; i < kKmTableSize && t[size_t(i)].nKm != 0; ++i)
        if (t[size_t(i)].nKm == km)
            return i;
    return -1;
}

int UsedEntries(const KmTable& t) {
    int n = 0;
    while (n < kKmTableSize && t[size_t(n)].nLength != 0)
        ++n;
    return n;
}

} // namespace

// Takes the first free entry or widens the one that has this kilometre. Example: km 12 with metres
// 0 to 499 at 100, then 500 to 999 at 600, becomes one entry at 100 with length 1000, and
// runLength grows from 600 to 1100.
bool AddKm(KmTable& table, int km, int firstMetre, int lastMetre, int begin, int& runLength) {
    for (KmTableEntry& e : table) {
        if (e.nLength == 0) {
            e = {km, begin, firstMetre, lastMetre, 0};
        } else if (e.nKm == km) {
            e.nBegin = std::min(e.nBegin, int32_t(begin));
            e.nFirstMetre = std::min(e.nFirstMetre, int32_t(firstMetre));
            e.nLastMetre = std::max(e.nLastMetre, int32_t(lastMetre));
        } else {
            continue;
        }
        e.nLength = Clamp32(int64_t(e.nLastMetre) - e.nFirstMetre + 1);
        runLength = std::max(runLength, Clamp32(int64_t(e.nBegin) + e.nLength));
        return true;
    }
    // Every entry holds another kilometre; the table and runLength are unchanged.
    return false;
}

void SortKmTable(KmTable& table) {
    // Only the used entries are sorted. The free ones have to stay behind them, as the other
    // functions stop at the first free entry.
    std::stable_sort(table.begin(), table.begin() + UsedEntries(table),
                     [](const KmTableEntry& a, const KmTableEntry& b) { return a.nKm < b.nKm; });
}

// Scans all used entries, so the table need not be sorted. An empty table or a single kilometre
// gives 0 for both results.
void GetKmRange(const KmTable& table, int& min, int& max, bool asIndex) {
    const int n = UsedEntries(table);
    int lo = 0, hi = 0;
    for (int i = 1; i < n; ++i) {
        if (table[size_t(i)].nKm < table[size_t(lo)].nKm)
            lo = i;
        if (table[size_t(i)].nKm > table[size_t(hi)].nKm)
            hi = i;
    }
    if (n == 0 || table[size_t(lo)].nKm >= table[size_t(hi)].nKm) {
        min = max = 0;
        return;
    }
    min = asIndex ? lo : table[size_t(lo)].nKm;
    max = asIndex ? hi : table[size_t(hi)].nKm;
}

int64_t GetDistance(const KmTable& table, int begin, int end) {
    // Positions are kilometre * 1000 + metre: 12300 is metre 300 of km 12. A kilometre that is not
    // in the table makes the distance 0.
    const int ib = FindKm(table, begin / 1000), ie = FindKm(table, end / 1000);
    if (ib < 0 || ie < 0)
        return 0;
    const KmTableEntry &b = table[size_t(ib)], &e = table[size_t(ie)];
    return int64_t(b.nFirstMetre) + std::llabs(int64_t(e.nBegin) - b.nBegin) + end % 1000 - begin % 1000;
}

bool GetKmSpinRange(const KmTable& table, int& lo, int& hi) {
    if (UsedEntries(table) == 0)
        return false;
    int l = 0, h = 0;
    // With a single kilometre both indexes come back as 0, which is just its entry; the empty
    // table was turned away above.
    GetKmRange(table, l, h, true);
    lo = Clamp32(int64_t(table[size_t(l)].nKm) * 1000 + table[size_t(l)].nFirstMetre);
    hi = Clamp32(int64_t(table[size_t(h)].nKm) * 1000 + table[size_t(h)].nLength);
    return true;
}

// Finds the key as plain text, not as a whole attribute name, and returns the position after the
// closing quote so that a caller can go on from there. When nothing is found, value keeps what it
// had.
size_t FindAttribute(std::string_view text, size_t from, std::string_view key, std::string& value) {
    if (from > text.size())
        return std::string_view::npos;
    const size_t k = text.find(key, from);
    if (k == std::string_view::npos)
        return k;
    const size_t q1 = text.find('"', k + key.size());
    if (q1 == std::string_view::npos)
        return q1;
    const size_t q2 = text.find('"', q1 + 1);
    if (q2 == std::string_view::npos)
        return q2;
    const std::string_view v = text.substr(q1 + 1, q2 - q1 - 1);
    // A value of 100 characters or more is replaced by an empty one, yet still counts as found.
    value = Utf8Length(v) >= 100 ? std::string() : std::string(v);
    return q2 + 1;
}

CProezdRun::ReadStatus CProezdRun::ReadFile(const std::string& path, int* err) {
    CFile file;
    if (!file.Open(path, CFile::modeRead, err))
        return ReadStatus::OpenFailed;
    const int64_t size = file.GetLength();
    if (size >= kMaxRunFileBytes)
        return ReadStatus::TooLarge;
    std::string bytes(size_t(size), '\0');
    // Cut to the bytes really read, so a short read leaves no zero bytes at the end.
    bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
    Parse(AnsiToUtf8(bytes));
    return ReadStatus::Ok;
}

void CProezdRun::Parse(std::string_view text) {
    m_runText.clear();
    const size_t b = text.find("<Proezd");
    if (b == std::string_view::npos)
        return;
    static constexpr std::string_view kEnd = "</Proezd>";
    const size_t e = text.find(kEnd, b);
    if (e == std::string_view::npos)
        return;
    // The text is cut to the run itself; the section starts stored below are offsets into this
    // copy, not into the argument.
    m_runText = std::string(text.substr(b, e + kEnd.size() - b));
    FindAttribute(m_runText, 0, "number", m_number);
    FindAttribute(m_runText, 0, "car", m_car);
    FindAttribute(m_runText, 0, "audit", m_audit);
    FindAttribute(m_runText, 0, "year", m_year);
    FindAttribute(m_runText, 0, "month", m_month);
    FindAttribute(m_runText, 0, "railway", m_railway);

    m_sections.clear();
    static constexpr std::string_view kOpen = "<Fragment", kClose = "</Fragment>";
    size_t from = 0;
    for (;;) {
        const size_t s = m_runText.find(kOpen, from);
        if (s == std::string::npos)
            break;
        size_t end = m_runText.find(kClose, s);
        if (end != std::string::npos) {
            end += kClose.size();
        } else {
            // No closing tag follows at all: the section then reaches to the next opening tag, and
            // a last one with neither is not listed.
            end = m_runText.find(kOpen, s + 1);
            if (end == std::string::npos)
                break;
        }
        std::string name;
        const size_t at = FindAttribute(m_runText, s, "name", name);
        // A name found beyond the section's end belongs to a later one, so the default text is
        // used instead.
        if (at == std::string::npos || at > end)
            name = LoadString(65219);
        m_sections.push_back({name, s});
        from = end;
    }
}

std::string CProezdRun::RunDescription() const {
    return StrFormat(LoadString(65218).c_str(), m_number.c_str(), m_car.c_str(), m_audit.c_str(), m_year.c_str(),
                     m_month.c_str(), m_railway.c_str());
}

bool CProezdRun::Fragment(int section, std::string& own, std::string& kmList) const {
    // An empty m_runText means the last Parse found no complete run, and the stored starts would
    // point nowhere.
    if (section < 0 || size_t(section) >= m_sections.size() || m_runText.empty())
        return false;
    const size_t s = m_sections[size_t(section)].start;
    const size_t end = m_runText.find("</Fragment>", s);
    if (end == std::string::npos)
        return false;
    own = m_runText.substr(s, end - s);
    kmList.clear();
    const size_t k1 = own.find("<KmList");
    const size_t k2 = k1 == std::string::npos ? k1 : own.find("</KmList>", k1);
    if (k2 != std::string::npos) {
        kmList = own.substr(k1, k2 - k1);
        // Both parts use the same attribute names; without this cut, a value missing from the
        // section would be taken from its first kilometre.
        own.resize(k1); // the section's own values stand before its kilometres
    }
    return true;
}

std::string CProezdRun::SectionDescription(int section) {
    std::string own, kmList;
    if (!Fragment(section, own, kmList))
        return {};
    std::string kmBegin, mBegin, kmEnd, mEnd, hod, salon, begin, length, naprName, naprCode, park, way;
    // The leading blanks matter because the search is by substring: "m_begin" would also match
    // inside "km_begin", and "begin" inside both.
    const std::pair<const char*, std::string*> keys[] = {
        {"km_begin", &kmBegin}, {" m_begin", &mBegin}, {"km_end", &kmEnd},        {" m_end", &mEnd},
        {"hod", &hod},          {" salon", &salon},    {" begin", &begin},        {" length", &length},
        {"napr_name", &naprName}, {"napr_code", &naprCode}, {"park_code", &park}, {"num_way", &way}};
    for (const auto& [key, value] : keys)
        FindAttribute(own, 0, key, *value);
    // Only "0" picks the first word; any other value, a missing one included, picks the second.
    const std::string hodWord = LoadString(hod == "0" ? 65221 : 65222);
    const std::string salonWord = LoadString(salon == "0" ? 65223 : 65224);
    return StrFormat(LoadString(65220).c_str(), begin.c_str(), kmBegin.c_str(), mBegin.c_str(), kmEnd.c_str(),
                     mEnd.c_str(), length.c_str(), naprName.c_str(), naprCode.c_str(), park.c_str(), way.c_str(),
                     hodWord.c_str(), salonWord.c_str());
}

std::vector<CProezdRun::KmLine> CProezdRun::KmLines(int section, KmTable* table, int* runLength) {
    std::vector<KmLine> lines;
    std::string own, kmList;
    if (!Fragment(section, own, kmList) || kmList.empty())
        return lines;
    // A value not found keeps the previous kilometre's.
    std::string number = "0", first = "0", last = "0", begin = "0", length = "0";
    int dummyLength = 0;
    size_t p = 0;
    while (p != std::string::npos) {
        // These searches start from the same p, and only the one for the length moves it on. The
        // loop ends when no further length is found.
        FindAttribute(kmList, p, "number", number);
        FindAttribute(kmList, p, " m_begin", first);
        FindAttribute(kmList, p, " m_end", last);
        FindAttribute(kmList, p, " begin", begin);
        p = FindAttribute(kmList, p, " length", length);
        if (p == std::string::npos)
            break;
        const int len = ToInt(length), km = ToInt(number);
        lines.push_back({StrFormat(LoadString(65225).c_str(), number.c_str(), first.c_str(), last.c_str(),
                                   begin.c_str(), length.c_str()),
                         len});
        // Zero marks a free entry in the table, so a kilometre numbered 0 or without length gets
        // its line in the list but no entry.
        if (table && km != 0 && len != 0)
            AddKm(*table, km, ToInt(first), ToInt(last), ToInt(begin), runLength ? *runLength : dummyLength);
    }
    return lines;
}

// Adds to what the table and runLength already hold. Sorting waits until the last section, since
// AddKm fills entries in the order the file gives them.
void CProezdRun::BuildTable(KmTable& table, int& runLength) {
    for (int i = 0; i < int(m_sections.size()); ++i)
        KmLines(i, &table, &runLength);
    SortKmTable(table);
}

} // namespace dlv
