// The antenna table (built-in rows, stored overrides) and the three
// identification commands.
#include "FileUtil.h"
#include "Paths.h"
#include "RadarBytes.h"
#include "RadarDev.h"

#include "Codepage.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

namespace dlv {

using namespace radarbytes;

namespace {

constexpr const char *kUnitSection = "VedIzevo Init";
// The line of "Master.ini" that lets the stored antenna settings override the built-in table.
constexpr const char *kDefaultMasterKey = "aohqppsfugjooyojot=gvhxkd";
// A unit that keeps changing its code is asked this often, no more.
constexpr int kMaxIdentifyRounds = 10;

// Copies a record but leaves the target its own module, memory kind and slot 24.
// ReadParameterBlock fills these from the connected unit, so selecting another table row must not
// replace them.
void CopyAntenna(CAntennaRecord &to, const CAntennaRecord &from) {
    const int32_t module = to.nModule, memory = to.nMemoryKind, slot24 = to.nSlot24;
    to = from;
    to.nModule = module;
    to.nMemoryKind = memory;
    to.nSlot24 = slot24;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

// Takes a row index, not an antenna code; outside the table m_Antenna stays as it was. The lock is
// recursive, so callers already holding it, such as SaveAllAntennas, may call this.
bool CRadarDev::SelectAntennaParams(int i) {
    if (i < 0 || i >= kAntennaCodes)
        return false;
    std::lock_guard<std::recursive_mutex> lk(m_csAntennas);
    CopyAntenna(m_Antenna, m_AntennaTable[i]);
    return true;
}

bool CRadarDev::StoreAntennaParams(int i) {
    if (i < 0 || i >= kAntennaCodes)
        return false;
    std::lock_guard<std::recursive_mutex> lk(m_csAntennas);
    CopyAntenna(m_AntennaTable[i], m_Antenna);
    return true;
}

// Two digits with a leading zero: code 7 gives "ANT07".
std::string CRadarDev::AntennaKey(int code) {
    return StrFormat("ANT%2.2d", code);
}

// Gives at most the first 32768 bytes of the file in lower case, or an empty string if it cannot
// be opened. Callers must therefore search for lower-case text.
std::string CRadarDev::ReadMasterFile() {
    std::ifstream in(JoinPath(ProgramDir(), "Master.ini"), std::ios::binary);
    if (!in)
        return {};
    std::string bytes(32768, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    // The text may be 8-bit or UTF-16: drop the zero bytes of the latter.
    std::string narrow;
    for (char ch : bytes)
        if (ch != '\0')
            narrow.push_back(ch);
    return Lower(narrow);
}

bool CRadarDev::IsParamChangingEnabled() {
    const std::string key = Lower(GetProfileString(kUnitSection, "MasterKey", kDefaultMasterKey));
    // An empty key is ruled out first, because find would report it as present in any text.
    return !key.empty() && ReadMasterFile().find(key) != std::string::npos;
}

bool CRadarDev::IsRomRecordingEnabled() {
    return ReadMasterFile().find("romrecording=enable") != std::string::npos;
}

// Fills m_Antenna, not the table; LoadAllAntennas then stores the result in its row. The record d
// supplies each value that is not stored.
void CRadarDev::LoadAntennaParams(const std::string &section, const CAntennaRecord &d) {
    CAntennaRecord &a = m_Antenna;
    // Without the master file the stored values are not even read.
    const bool stored = IsParamChangingEnabled();
    auto get = [&](const char *key, int def) { return stored ? GetProfileInt(section, key, def) : def; };
    a.AddTPZ0 = get("AddTPZ0", d.AddTPZ0);
    a.AddPTZ1 = get("AddPTZ1", d.AddPTZ1);
    a.Fa = get("Fa", d.Fa);
    a.Fb = get("Fb", d.Fb);
    a.Fzgpn = get("Fzgpn", d.Fzgpn);
    a.Ant_Kod = get("Ant_Kod", d.Ant_Kod);
    a.La = get("La", d.La);
    a.MulDD = get("MulDD", d.MulDD);
    a.MyRaz = get("MyRaz", d.MyRaz);
    a.PorogDD = get("PorogDD", d.PorogDD);
    a.InvPhase = get("InvPhase", d.InvPhase);
    a.C27 = get("C27", d.C27);
    a.DinDiap = get("DinDiap", d.DinDiap);
    a.BitRateADSP = get("BitRateADSP", d.BitRateADSP);
    a.MultiPoint = get("MultiPoint", d.MultiPoint);
    a.AntName = stored ? GetProfileString(section, "AntName", d.AntName) : d.AntName;
    // These four come from the built-in row in either case; SaveAntennaParams does not write them.
    a.nHwDelay = d.nHwDelay;
    a.wCapabilities = d.wCapabilities;
    a.wCapabilities2 = d.wCapabilities2;
    a.nTraceLength = d.nTraceLength;
}

void CRadarDev::SaveAntennaParams(const std::string &section) {
    const CAntennaRecord &a = m_Antenna;
    auto put = [&](const char *key, int v) { WriteProfileInt(section, key, v); };
    put("AddTPZ0", a.AddTPZ0);
    put("AddPTZ1", a.AddPTZ1);
    put("Fa", a.Fa);
    put("Fb", a.Fb);
    put("Fzgpn", a.Fzgpn);
    put("Ant_Kod", a.Ant_Kod);
    put("La", a.La);
    put("MulDD", a.MulDD);
    put("MyRaz", a.MyRaz);
    WriteProfileString(section, "AntName", a.AntName);
    put("PorogDD", a.PorogDD);
    put("DinDiap", a.DinDiap);
    put("InvPhase", a.InvPhase);
    put("C27", a.C27);
    put("BitRateADSP", a.BitRateADSP);
    put("MultiPoint", a.MultiPoint);
}

// Uses m_Antenna as its work area, so afterwards it holds the last row. Select the wanted antenna
// after this call, not before it.
bool CRadarDev::LoadAllAntennas() {
    std::lock_guard<std::recursive_mutex> lk(m_csAntennas);
    for (int code = 0; code < kAntennaCodes; ++code) {
        CAntennaRecord d;
        GetDefaultAntenna(code, &d);
        LoadAntennaParams(AntennaKey(code), d);
        StoreAntennaParams(code);
    }
    return true;
}

// Each row passes through m_Antenna, which overwrites changes made there. Put them into the table
// with StoreAntennaParams first if they are to be saved.
bool CRadarDev::SaveAllAntennas() {
    std::lock_guard<std::recursive_mutex> lk(m_csAntennas);
    for (int i = 0; i < kAntennaCodes; ++i) {
        SelectAntennaParams(i);
        SaveAntennaParams(AntennaKey(i));
    }
    return true;
}

// An unknown code gives row 0, which cannot be told from a real match of row 0. Callers that need
// the difference ask FindAntenna, which returns -1.
int CRadarDev::MatchAntenna(int code) const {
    const int index = FindAntenna(code);
    return index < 0 ? 0 : index;
}

// Runs through the whole table, so if two rows share a code the later one wins: with the code in
// rows 3 and 9 the result is 9.
int CRadarDev::FindAntenna(int code) const {
    std::lock_guard<std::recursive_mutex> lk(m_csAntennas);
    int index = -1;
    for (int i = 0; i < kAntennaCodes; ++i)
        if (m_AntennaTable[i].Ant_Kod == code)
            index = i;
    return index;
}

int CRadarDev::LibraryChannel() const {
    const int c = ReceiveState().ExpectedChannel;
    return c ? c : 1;
}

// Asks up to ten times with 100 ms between tries, so a library that does not know the code yet
// costs about 0.9 s in pauses. Suspending the device ends it early.
bool CRadarDev::LibraryAntennaCode(int *code) {
    for (int ask = 0; ask < 10 && !m_bSuspended; ++ask) {
        if (ask > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (LibraryGetParam(6, LibraryChannel(), code))
            return true;
    }
    return false;
}

// Asks until two rounds in a row give the same row; the incoming *index counts as the round before
// the first. Called with 0 and a unit of row 5, it stops after the second round; with a unit of
// row 0, after the first.
bool CRadarDev::GetAntennaType(int *index, int *errorWord) {
    Log("GAT::", nullptr, 0);
    int previous = *index;
    *index = 0;
    int got = 0;
    bool known = false;
    for (int round = 0; round < kMaxIdentifyRounds; ++round) {
        // Locked anew for each round, so other users of the port can get in between.
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        uint8_t answer[2] = {};
        int len = 0;
        got = 0;
        int code = 0;
        if (IsLibraryLinked()) {
            if (LibraryAntennaCode(&code)) {
                got = 1;
                len = 2;
            }
        } else {
            // The answer is complete with two bytes, flags and code; a shorter one is asked for
            // again, up to three times.
            for (int attempt = 0; attempt < 3 && len <= 1 && !m_bSuspended; ++attempt)
                if (WriteRequest(1, 26, nullptr, 0) > 0)
                    got = ReadAnswer(1, 240, answer, 2, &len, errorWord);
            code = answer[1];
        }
        known = false;
        if (len > 1) {
            known = FindAntenna(code) >= 0;
            *index = MatchAntenna(code);
            m_nAntennaFlags = answer[0];
        }
        // A round without an answer leaves *index as the round before set it, so it also ends the
        // loop.
        if (*index == previous || m_bSuspended)
            break;
        previous = *index;
    }
    ClearLastRequest();
    m_nAntennaIndex = *index;
    SelectAntennaParams(*index);
    m_bReady[0] = got > 0;
    if (errorWord)
        *errorWord |= radarop::kIdentify;
    // A code the table does not know is no identification, though entry 0 is selected.
    if (got > 0 && !known)
        Log("Unknown antenna code", nullptr, 0);
    return got > 0 && known;
}

void CRadarDev::ReadParameterBlock(const uint8_t *w, bool controlUnit) {
    // Byte k of the unit's block travels as 16-bit word k.
    auto b = [&](int k) { return uint8_t(w[2 * k]); };
    // Low byte first, from four consecutive words: bytes 0x34, 0x12, 0, 0 give 0x1234.
    auto u32 = [&](int k) { return uint32_t(b(k)) | uint32_t(b(k + 1)) << 8 | uint32_t(b(k + 2)) << 16 | uint32_t(b(k + 3)) << 24; };
    CAntennaRecord &a = m_Antenna;
    a.Fzgpn = b(1);
    a.nAdcBits = b(2);
    a.nAntSerial = int32_t(u32(3));
    a.nUnitKind = int32_t(u32(7));
    a.nSerial = int32_t(u32(11));
    a.nCreateTimeLow = int32_t(u32(15));
    a.nCreateTimeHigh = int32_t(u32(19));
    a.dwWriteTimeLow = u32(23);
    a.dwWriteTimeHigh = u32(27);
    a.nMemoryKind = b(31);
    a.DinDiap = b(33);
    a.BitRateADSP = int32_t(u32(34));
    a.InvPhase = b(38);
    a.wCapabilities = b(52);
    // The antenna unit's block keeps the trace length as 16 bits (512 and more).
    a.nTraceLength = controlUnit ? b(54) : b(54) | b(55) << 8;
    const int moduleCount = b(47);
    uint8_t *rec = nullptr;
    if (controlUnit) {
        a.wCapabilities2 = b(55);
        m_nModuleCount = moduleCount;
        m_bExtendedChecks = (b(52) & 4) != 0;
        // Slot 0 of m_Modules belongs to the control unit; antenna modules use the slot of their
        // own number, from 1 on.
        rec = m_Modules[0];
    } else {
        // With byte 43 zero the block brings none of these four values, and those of the selected
        // table row stay.
        if (b(43) != 0) {
            a.MyRaz = b(43);
            a.AddTPZ0 = b(44);
            a.AddPTZ1 = b(45);
            a.MultiPoint = b(46);
        }
        // Only ever raised here, so a larger count already reported by the control unit is kept.
        m_nModuleCount = std::max(m_nModuleCount, moduleCount);
        a.nModule = b(48);
        a.nHwDelay = b(58);
        a.nSlot24 = b(85);
        const int module = b(48);
        // A module number outside the array leaves rec null, and the record is not stored.
        if (module >= 1 && module < kModules)
            rec = m_Modules[module];
        // Unlike the rest of the block these are 28 packed bytes, not one per word. They start at
        // offset 142 and end at 170, just before word 85, which is read above.
        if (module == 1)
            for (int i = 0; i < 28; ++i)
                m_CalBlock[i] = w[2 * 71 + i];
    }
    if (rec) {
        // The record is 24 bytes: eight words from these block bytes, the serial number at 16,
        // then two more words at 20 and 22.
        const int bytes[8] = {47, 48, 49, 51, 52, 54, 55, 56};
        for (int i = 0; i < 8; ++i) {
            int v = b(bytes[i]);
            // For an antenna module numbered above 16, the last of the eight words carries the
            // module number instead of byte 56.
            if (!controlUnit && bytes[i] == 56 && b(48) > 16)
                v = b(48);
            Put16(rec + 2 * i, unsigned(v));
        }
        Put32(rec + 16, uint32_t(a.nAntSerial));
        Put16(rec + 20, b(59));
        Put16(rec + 22, b(60));
    }
    std::string name;
    for (int k = 112; k < 118; ++k)
        if (b(k))
            name.push_back(char(b(k)));
    // The unit's name comes in the legacy code page.
    name = AnsiToUtf8(name);
    // Bytes 118 and 119 form one number, low byte first: 44 and 1 give 300.
    const std::string ident = StrFormat(LoadString(51668).c_str(), name.c_str(), int(b(120)),
                                        int(b(118) + 256 * b(119)), int(b(121)));
    (controlUnit ? m_strUnitIdent : m_strIdent) = ident;
}

// Finds the table row and reads the unit's whole 256-byte block. The result tells whether the code
// is in the table; whether the block was valid too goes into m_bReady[0]. The port stays locked
// for the whole loop, unlike in GetAntennaType.
bool CRadarDev::GetAntennaType27(int *index, int *errorWord) {
    using Clock = std::chrono::steady_clock;
    m_strIdent.clear();
    std::unique_lock<std::recursive_mutex> lk(PortLock());
    Log("GAT27::", nullptr, 0);
    int previous = *index;
    *index = 0;
    // The loop ends at 3. A row above 0 adds 3 and ends it at once, while row 0 has to repeat,
    // since it also stands for an unknown code. Silent rounds count 1 each, but only once the 3 s
    // below are over.
    int stability = 0;
    const auto start = Clock::now();
    std::vector<uint8_t> w(256, 0);
    int len = 0, got = 0;
    int libShifts = 0, libSweep = 0;
    bool matched = false;
    while (stability < 3 && !m_bSuspended) {
        len = 0;
        got = 0;
        if (IsLibraryLinked()) {
            // The library holds what the unit's block would say.
            int code = 0;
            if (LibraryAntennaCode(&code)) {
                // Stored where the unit's block has its code, so the matching below serves both
                // links. The rest of the block is not filled, so the library's shifts and sweep
                // are applied separately further down.
                Put16(w.data(), unsigned(code));
                libShifts = libSweep = 0;
                if (!LibraryGetParam(3, LibraryChannel(), &libShifts))
                    libShifts = 0;
                if (!LibraryGetParam(7, LibraryChannel(), &libSweep))
                    libSweep = 0;
                got = 1;
                len = 256;
            }
        } else {
            m_nReadTimeout = 50;
            for (int attempt = 0; attempt < 2 && len < 256 && !m_bSuspended; ++attempt) {
                if (WriteRequest(1, 27, nullptr, 0) > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    got = ReadAnswer(1, 240, w.data(), 256, &len, errorWord);
                }
            }
        }
        if (len < 256) {
            *index = 0;
            matched = false;
            ++stability;
        } else {
            *index = MatchAntenna(Le16(w.data()));
            // The block of a unit the table does not know is not taken.
            matched = FindAntenna(Le16(w.data())) >= 0;
            stability = *index == previous ? stability + 1 : 0;
            if (*index > 0)
                stability += 3;
            previous = *index;
        }
        // A unit that says nothing is given 3 s to wake up.
        if (got <= 0 && Clock::now() - start < std::chrono::milliseconds(3000))
            stability = 0;
    }
    ClearLastRequest();
    lk.unlock();
    m_nAntennaIndex = *index;
    SelectAntennaParams(*index);
    // Word 32 must hold the mark 0xA5; a full-length block without it leaves the table's values in
    // m_Antenna.
    const bool valid = matched && Le16(w.data() + 64) == 0xA5;
    if (valid)
        ReadParameterBlock(w.data(), false);
    else if (!matched)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (IsLibraryLinked()) {
        if (libShifts != 0) {
            // Two values packed in one: 0x0518 gives 0x18 / 8 = 3 for AddTPZ0 and 5 for AddPTZ1.
            m_Antenna.AddTPZ0 = (libShifts & 0xFF) / 8;
            m_Antenna.AddPTZ1 = libShifts / 256;
        }
        if (libSweep != 0)
            m_Antenna.MyRaz = libSweep;
    }
    m_bReady[0] = (got > 0 && valid) || IsLibraryLinked();
    if (errorWord)
        *errorWord |= radarop::kExtIdentify;
    // Comes last, when the table row, the block and the library's values have all gone into
    // m_Antenna.
    if (matched)
        ComputeFilter();
    return matched;
}

// Asks device 3, the control unit, for its block: up to three requests, each given 4.5 s for a
// full answer. A system without a separate control unit returns false.
bool CRadarDev::ReadModuleId(int *errorWord) {
    using Clock = std::chrono::steady_clock;
    m_strUnitIdent.clear();
    Log("GMU::", nullptr, 0);
    std::vector<uint8_t> w(256, 0);
    int len = 0, got = 0;
    for (int pass = 0; pass < 3 && len < 256 && !m_bSuspended; ++pass) {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        if (WriteRequest(3, 27, nullptr, 0) <= 0)
            continue;
        const auto start = Clock::now();
        while (len < 256 && !m_bSuspended && Clock::now() - start < std::chrono::milliseconds(4500)) {
            // Set again before each read, because ReadAnswer clears it when device 1 answers and
            // the test below depends on it.
            m_bControlUnit = true;
            got = ReadAnswer(3, 0, w.data(), 256, &len, errorWord);
            if (!m_bControlUnit)
                break; // device 1 answered: there is no separate control unit
            if (len < 256)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ClearLastRequest();
    // Cleared before the block is judged, so a failed request does not leave an earlier unit's
    // record in slot 0.
    std::fill(std::begin(m_Modules[0]), std::end(m_Modules[0]), uint8_t(0));
    const bool valid = len >= 256 && Le16(w.data() + 64) == 0xA5;
    if (valid)
        ReadParameterBlock(w.data(), true);
    if (errorWord)
        *errorWord |= radarop::kExtIdentify;
    return got > 0 && valid;
}

} // namespace dlv
