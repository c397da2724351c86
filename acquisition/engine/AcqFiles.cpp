// Recording files: numbered profile names, the ordinary save of the live
// profile, the continuous file written trace by trace, and the protocol
// list of the files a continuous recording produced.
#include "AcqEngine.h"

#include "Codepage.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include <unistd.h>

namespace dlv {

namespace fs = std::filesystem;
using namespace scanpar;

namespace {

std::string LocalTimeText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%H:%M:%S %x", &tm);
    return buf;
}

} // namespace

std::string CAcqEngine::MakeProfileFileName() {
    // A grid lane's file keeps the lane's number, so that lanes and files match.
    if (m_bGridMode) {
        m_strFileName = (fs::path(m_strFolder) /
                         StrFormat("%s%04d_%04d%s", m_strPrefix.c_str(), m_ScanPar[kSerial], m_nFileNumber,
                                   m_strExt.c_str()))
                            .string();
        MoveOlderAside();
        return m_strFileName;
    }
    // The name the operator chose (or let overwrite) in the file dialog stands.
    if (!m_strChosenName.empty()) {
        m_strFileName = std::exchange(m_strChosenName, std::string());
        return m_strFileName;
    }
    // Otherwise an existing file is never overwritten: the number moves on
    // to the first free name.
    for (;;) {
        m_strFileName = (fs::path(m_strFolder) / BuiltProfileName()).string();
        std::error_code ec;
        if (!fs::exists(m_strFileName, ec))
            return m_strFileName;
        ++m_nFileNumber;
    }
}

std::string CAcqEngine::BuiltProfileName() const {
    // A borehole's runs are named by the borehole and the mode: "_t_"
    // turning, "_v_" along the depth.
    const IAcqBorehole *borehole = m_Side.feeds->Borehole();
    return borehole ? StrFormat("Skv%03d%s%03d%s", m_ScanPar[kSerial], borehole->RotationOn() ? "_t_" : "_v_",
                                m_nFileNumber, m_strExt.c_str())
                    : StrFormat("%s%04d_%04d%s", m_strPrefix.c_str(), m_ScanPar[kSerial], m_nFileNumber,
                                m_strExt.c_str());
}

bool CAcqEngine::AskProfileName() {
    FileAsk ask;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        m_strChosenName.clear();
        const std::string name = BuiltProfileName();
        ask.save = true;
        ask.title = StrFormat(LoadString(51694).c_str(), name.c_str());
        ask.filter = LoadString(m_nProfileKind == 0 ? 51646 : 51724);
        ask.defExt = m_strExt.size() > 1 ? m_strExt.substr(1) : std::string();
        ask.folder = m_strFolder;
        ask.proposal = name;
        ask.noOverwriteQuestion = true;
    }
    const std::string path = m_events.AskProfileName(ask);
    if (path.empty())
        return false;
    std::error_code ec;
    const IAcqEvents::Existing answer =
        fs::exists(path, ec) ? m_events.AskOverwrite(path) : IAcqEvents::Existing::Overwrite;
    if (answer == IAcqEvents::Existing::Cancel)
        return false;
    std::lock_guard<std::mutex> lk(m_csData);
    m_strFolder = fs::path(path).parent_path().string();
    if (answer == IAcqEvents::Existing::Overwrite)
        m_strChosenName = path;
    else
        ++m_nFileNumber; // and on to the first free name of the table
    return true;
}

void CAcqEngine::MoveOlderAside() {
    std::error_code ec;
    if (!fs::exists(m_strFileName, ec))
        return;
    // An older recording of this name is kept under a name of its own.
    for (int k = 1; k < 10000; ++k) {
        const std::string aside = m_strFileName + (k == 1 ? std::string(".old") : StrFormat(".old%d", k));
        if (fs::exists(aside, ec))
            continue;
        fs::rename(m_strFileName, aside, ec);
        if (!ec)
            m_events.Message(StrFormat(LoadString(72299).c_str(), m_strFileName.c_str(), aside.c_str()));
        return;
    }
}

void CAcqEngine::BeginLayers() {
    m_pLayers.reset();
    m_AsphaltKept[0] = m_AsphaltKept[1] = 0;
    if (!m_pAsphalt || !m_pAsphalt->IsOpen() || m_nProfileKind != 1)
        return;
    // The set's rows follow the live profile's header: one trace of its
    // shape gives the default row, every trace of the recording starts so.
    CF4Profile shape(false);
    const int n = m_Profile.m_header.nSamples;
    if (n < 1 || !shape.AllocTraces(1, n, true))
        return;
    shape.ClearData();
    F4ProfileHeader h = m_Profile.m_header;
    h.nTraces = 1;
    shape.m_header = h;
    auto layers = std::make_unique<CLayersProf>(&shape);
    if (layers->m_pRows.empty())
        return;
    layers->m_bSaveProfile = false;
    m_LayerRow = layers->m_pRows[0];
    layers->m_pRows.assign(size_t(std::max(m_ScanPar[kNRel], 1)), m_LayerRow);
    layers->m_nRows = int(layers->m_pRows.size());
    m_pLayers = std::move(layers);
}

void CAcqEngine::AddLayerPoints(int i) {
    if (!m_pLayers || !m_pAsphalt || !m_pAsphalt->IsOpen())
        return;
    const CAsphaltTracking::Snapshot s = m_pAsphalt->State();
    const int t1 = s.layerPair[0], t2 = s.layerPair[1];
    int &p1 = m_AsphaltKept[0], &p2 = m_AsphaltKept[1];
    if (t1 <= 1 && t2 <= 1)
        p1 = p2 = 0;
    CLayersProf &l = *m_pLayers;
    if (i < 0)
        return;
    if (l.m_nRows <= i) {
        // One row per trace: the set grows with the recording.
        l.m_pRows.resize(size_t(i) + 1, m_LayerRow);
        l.m_nRows = int(l.m_pRows.size());
    }
    // A rewound trace is stored anew: its row starts afresh.
    l.m_pRows[size_t(i)] = m_LayerRow;
    // The detector's boundary, or while it lost it, the last one drawn.
    if (t1 > 1) {
        l.AddLayerPoint(i, t1, kAsphaltId, kAsphaltColour, "Asphalt");
        p1 = t1;
    } else if (p1 > 1 && t2 > 1) {
        l.AddLayerPoint(i, p1, kAsphaltId, kAsphaltColour, "Asphalt");
    } else {
        p1 = t1;
    }
    if (t2 > t1) {
        l.AddLayerPoint(i, t2, kSandId, kSandColour, "Sand");
        p2 = t2;
    } else if (p2 > t1 && t1 > 1) {
        l.AddLayerPoint(i, p2, kSandId, kSandColour, "Sand");
    } else {
        p2 = t2;
    }
}

void CAcqEngine::WriteCompanions(const std::string &path, int traces) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? path.substr(0, dot)
                                 : path;
    // The gain profile the antenna's traces were recorded with.
    const std::string gain = SharedGainProfilePath();
    std::error_code ec;
    if (m_nKrazType == 1 && gain.size() > 1 && fs::exists(gain, ec))
        fs::copy_file(gain, stem + ".1.ac", fs::copy_options::overwrite_existing, ec);
    if (m_pLayers && m_pAsphalt && m_pAsphalt->IsOpen()) {
        CLayersProf &l = *m_pLayers;
        if (l.m_nRows > traces) {
            l.m_pRows.resize(size_t(std::max(traces, 0)));
            l.m_nRows = int(l.m_pRows.size());
        }
        l.m_strProfilePath = path;
        l.m_bSaveProfile = false;
        if (l.m_nRows > 0)
            l.Serialize(stem + ".LDT", true);
    }
}

// Header fields every recording file gets from the scan state.
static void FillRecordingHeader(F4ProfileHeader &h, const CRadarDev &radar, const int *scanPar, int fileNumber,
                                int stacking) {
    // The field is in the legacy code page, as every reader of the format takes it.
    ToAnsiField(radar.m_Antenna.AntName, h.szAntenna, sizeof h.szAntenna);
    h.nAntennaBase = radar.m_Antenna.La;
    h.nStacking = stacking;
    h.nShift = scanPar[kCoarse + 11] * 256 + scanPar[kFine + 11] * 8;
    h.nProfileNumber = fileNumber;
    h.nSeriesNumber = scanPar[kSerial];
    h.nScanMode = scanPar[kScanMode];
    h.nTimeRange = std::max(1, h.nTimeRange);
}

void CAcqEngine::TakeMagnetometerShift() {
    // The shift between the blocks' magnetometer levels, with more than one block shown.
    const bool blocks = m_bMultiChannel && m_bShowAllBlocks && m_nBlocks > 1;
    m_Profile.m_header.nLevelShift = blocks ? GetProfileInt("Scanner Init", "MagShift", 0) : 0;
}

void CAcqEngine::MarkLevelDataLocked() {
    const bool magnet = m_bMagnetometer, metal = m_bMetalDetector;
    F4ProfileHeader &h = m_Profile.m_header;
    // A flag of a unit used before does not stay on the next unit's profile.
    const auto flag = [&](uint32_t bit, bool on) { h.dwFlags = on ? h.dwFlags | bit : h.dwFlags & ~bit; };
    flag(F4F_LEVEL_TRACES, magnet);
    flag(F4F_LEVEL_DATA, metal);
    m_Profile.m_bLevelData = magnet || metal;
    // The level fields carry the magnetometer's or the metal detector's values, not the counter.
    if (magnet || metal)
        h.dwFlags &= ~uint32_t(F4F_ACQ_LEVEL_SAVED);
}

// The older profile's 30 mark slots take the first marked traces.
void CAcqEngine::TakeOldMarks(int recorded) {
    GprProfHeader &g = m_OldProfile.m_header;
    std::fill(std::begin(g.Marks), std::end(g.Marks), uint16_t(0));
    int marks = 0;
    const int traces = std::min(recorded, int(m_Profile.m_pTraceHeaders.size()));
    for (int t = 0; t < traces && marks < 30; ++t)
        if (m_Profile.m_pTraceHeaders[size_t(t)].nMarkId != 0)
            g.Marks[marks++] = uint16_t(t);
}

bool CAcqEngine::WriteOldProfileFile(int recorded) {
    const int nrel = m_OldProfile.GetTraceCount();
    const int n = m_OldProfile.GetSampleCount();
    ToAnsiField(m_radar.m_Antenna.AntName, m_OldProfile.m_header.Desc1, sizeof m_OldProfile.m_header.Desc1);
    TakeOldMarks(recorded);
    if (m_bDistanceSum) {
        m_OldProfile.m_header.StartPos = int32_t(GetStartPosition());
        m_nStartSpin = int((int64_t(recorded) * m_nTraceStep + m_OldProfile.m_header.StartPos) / 1000);
        m_events.StartPositionChanged(m_nStartSpin);
    }
    // Cut to the recorded traces for the file, then given its capacity back.
    bool ok = m_OldProfile.Allocate(recorded, n) && m_OldProfile.Save(m_strFileName);
    m_OldProfile.Allocate(std::max(nrel, recorded), n);
    if (ok) {
        m_strSaveFolder = m_strFolder;
        ++m_nFileNumber;
    }
    return ok;
}

bool CAcqEngine::WriteProfileFile() {
    const int recorded = m_nRecordedTraces;
    if (recorded < 2) {
        m_events.Message(LoadString(72201));
        return false;
    }
    std::error_code ec;
    fs::create_directories(m_strFolder, ec);
    MakeProfileFileName();
    if (m_nProfileKind == 0)
        return WriteOldProfileFile(recorded);
    if (m_Side.feeds->GpsOpen())
        m_Side.feeds->GpsMoveLog(m_strFileName);
    F4ProfileHeader &h = m_Profile.m_header;
    FillRecordingHeader(h, m_radar, m_ScanPar, m_nFileNumber, m_ScanPar[kNSum]);
    MarkLevelDataLocked();
    TapeDrawingTo(m_Profile, recorded - 1);
    const int nrel = h.nTraces;
    const int n = h.nSamples;
    // The profile is cut to the recorded traces for the file, then given its
    // capacity back. The file itself goes through a temporary beside it.
    m_Profile.AllocTraces(recorded, n, false);
    h.nTraces = recorded;
    m_Profile.m_pTraceHeaders.resize(size_t(recorded));
    m_Profile.UpdateRange();
    // Survey lanes walked to and fro: every second profile turned to the first one's direction.
    if (m_bReverseEven && ++m_nProfilesSaved % 2 == 0)
        m_Profile.Reverse();
    // The magnetometer's shift belongs to profiles of several blocks shown at once.
    h.nLevelShift = m_bMultiChannel && m_bShowAllBlocks && m_nBlocks > 1 ? m_nMagShift : 0;
    if (m_nSensorType >= 6 && m_nSensorType <= 8)
        TapeSettle();
    if (m_bDistanceSum) {
        h.llStartCoordinate = GetStartPosition();
        AdvanceStartPosition();
    }
    if (m_Profile.NormalizePositions(true) == 0)
        m_Profile.InterpolatePositions();
    h.ftCreated = Split(FileTimeNow());
    m_Profile.TouchModified();
    TakeMagnetometerShift();
    const bool ok = m_Profile.SaveFile(m_strFileName);
    m_Profile.AllocTraces(nrel, n, true);
    h.nTraces = nrel;
    m_Profile.m_pTraceHeaders.assign(size_t(nrel), F4TraceHeader{});
    if (ok) {
        m_strSaveFolder = m_strFolder;
        m_Side.feeds->UnLineFinishLog(m_strFileName);
        WriteCompanions(m_strFileName, recorded);
        ++m_nFileNumber;
        m_events.Saved(m_strFileName);
    }
    return ok;
}

bool CAcqEngine::StartContinuousFile(bool ask) {
    // With the data-buffering library the traces go to its shared buffer:
    // no name, no file.
    const bool shared = SharedOutput();
    std::error_code ec;
    if (!shared) {
        fs::create_directories(m_strFolder, ec);
        MakeProfileFileName();
    }
    m_nStoredTrace = 0;
    if (m_pContFile && m_pContFile->IsOpen())
        m_pContFile->Close();
    m_pContFile.reset();
    if (!shared) {
        auto file = std::make_unique<CFile>();
        int err = 0;
        if (!file->Open(m_strFileName, CFile::modeCreate | CFile::modeReadWrite, &err)) {
            m_events.Error(m_strFileName + " " + std::strerror(err), "GPR file creating error");
            return false;
        }
        m_pContFile = std::move(file);
        m_Side.feeds->UnLineStartLog(m_strFolder);
    }
    F4ProfileHeader &h = m_Profile.m_header;
    float db2 = 0, db3 = 0;
    if (m_Side.feeds->UnLineLevels(db2, db3))
        h.dwFlags |= kJunctionFlag;
    FillRecordingHeader(h, m_radar, m_ScanPar, m_nFileNumber, m_ScanPar[kNSum]);
    MarkLevelDataLocked();
    TakeMagnetometerShift();
    // Every lane of a grid survey starts at 0.
    m_nPositionOffset = m_bGridMode ? 0 : ask ? SpinStartPosition() : GetStartPosition();
    h.llStartCoordinate = m_nPositionOffset;
    // The traces count from the file's start, which the header's start places.
    RestartPositionLocked();
    AdvanceStartPosition();
    h.ftCreated = Split(FileTimeNow());
    m_Profile.TouchModified();
    m_Profile.m_bToSharedMem = shared;
    m_nUncountedMark = -1;
    for (F4TraceHeader &th : m_Profile.m_pTraceHeaders) {
        th.nMarkId = 0;
        th.nPictureId = 0;
        th.nLevel = 0;
    }
    BeginLayers();
    if (!m_Profile.BeginRecordingFile(m_pContFile.get())) {
        if (m_pContFile)
            m_pContFile->Close();
        m_pContFile.reset();
        return false;
    }
    ++m_nFileNumber;
    return true;
}

bool CAcqEngine::FinishRecordingFile(bool deleteIt, bool reverse) {
    bool ok = true;
    const bool open = m_pContFile && m_pContFile->IsOpen();
    // The shared buffer is finished too: its reader learns the trace count
    // and the marks only from the closing cells.
    const bool shared = !open && m_bContFileOpen && m_Profile.m_bToSharedMem;
    if (open)
        m_Side.feeds->UnLineFinishLog(m_strFileName);
    const int written = m_Profile.m_nWrittenTraces;
    if (open || shared) {
        ok = m_Profile.FinishRecordingFile(m_pContFile.get());
        m_nStoredTrace = 0;
    }
    if (shared) {
        m_bContFileOpen = false;
        return ok;
    }
    AppendListLine(fs::path(m_strFileName).filename().string());
    if (open) {
        m_pContFile->Close();
        m_pContFile.reset();
    }
    m_bContFileOpen = false;
    if (!open)
        return ok;
    if (deleteIt) {
        std::error_code ec;
        ok = fs::remove(m_strFileName, ec);
        if (ok)
            AppendListLine(fs::path(m_strFileName).filename().string() + " deleted");
    } else if (reverse) {
        // Reversed through a new file renamed over the old one: a failure
        // leaves the recording as it was.
        CF4Profile p(false);
        ok = p.LoadFile(m_strFileName) && p.Reverse() && p.SaveFile(m_strFileName);
    } else {
        ok = TapeSettleFile(m_strFileName) && ok;
    }
    if (!deleteIt)
        WriteCompanions(m_strFileName, written);
    if (ok && !deleteIt)
        m_events.Saved(m_strFileName);
    return ok;
}

bool CAcqEngine::UsableFolder(bool ask) {
    for (;;) {
        std::error_code ec;
        fs::create_directories(m_strFolder, ec);
        if (!ec && ::access(m_strFolder.c_str(), W_OK | X_OK) == 0)
            return true;
        const std::string reason = ec ? ec.message() : std::strerror(errno);
        if (!ask)
            return false;
        const std::string other = m_events.AskFolder(m_strFolder, reason);
        if (other.empty())
            return false;
        m_strFolder = other;
    }
}

std::string CAcqEngine::ListPath() const {
    std::string stem = (fs::path(m_strFileName).parent_path() / fs::path(m_strFileName).stem()).string();
    stem.resize(stem.size() >= 4 ? stem.size() - 4 : 0);
    return stem + "List.txt";
}

static void WriteUtf16(CFile &f, const std::string &utf8) {
    const std::u16string s = Utf8ToUtf16(utf8);
    std::string bytes;
    for (char16_t c : s) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    f.Write(bytes.data(), bytes.size());
}

bool CAcqEngine::OpenProfileList() {
    CloseListFile();
    const std::string path = ListPath();
    auto file = std::make_unique<CFile>();
    int err = 0;
    // Appended to when it exists: one block per recording.
    if (!file->Open(path, CFile::modeReadWrite, &err) &&
        !file->Open(path, CFile::modeCreate | CFile::modeReadWrite, &err)) {
        m_events.Error(path + " " + std::strerror(err), LoadString(33097));
        return false;
    }
    try {
        file->Seek(0, CFile::end);
        WriteUtf16(*file, "\r\n\r\n# " + LoadString(33098) + LocalTimeText() + LoadString(33099));
    } catch (const CFileException &) {
        return false;
    }
    m_pListFile = std::move(file);
    return true;
}

bool CAcqEngine::AppendListLine(const std::string &name) {
    if (!m_pListFile)
        return false;
    const F4ProfileHeader &h = m_Profile.m_header;
    const int64_t start = h.llStartCoordinate / 1000;
    const int last = std::max(0, m_Profile.m_nWrittenTraces - 1);
    int64_t end = start * 1000;
    if (m_Profile.m_nWrittenTraces > 0 && last < int(m_Profile.m_pTraceHeaders.size()))
        end = m_Profile.m_pTraceHeaders[size_t(last)].nPosition + m_nPositionOffset;
    end /= 1000;
    const std::string line = StrFormat("%04d %03d  %04d %03d  %s ", int(start / 1000), int(start % 1000),
                                       int(end / 1000), int(end % 1000), name.c_str()) +
                             LocalTimeText();
    try {
        WriteUtf16(*m_pListFile, "\r\n" + line);
    } catch (const CFileException &) {
        return false;
    }
    return true;
}

void CAcqEngine::CloseListFile() {
    if (m_pListFile)
        m_pListFile->Close();
    m_pListFile.reset();
}

} // namespace dlv
