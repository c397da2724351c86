// The profile document's command table and the commands that act on the
// whole profile or the document's files.
#include "Delvora32Doc.h"

#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "SeException.h"
#include "Settings.h"
#include "StringTable.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dlv {

// Binds command numbers to the document's handlers and carries out those that act on a whole
// profile or its settings. Handler bodies run inside Guarded, so an SE_Exception is reported and
// ends only that command. Commands that alter profile data ask SaveUndo for a snapshot first and
// stop when it fails, then work on the profile m_nLiveProfile selects and refresh the views.
// Dialogs and the desktop viewer are reached through s_services, whose members may be unset and
// are tested before use.
CDelvora32Doc::Services CDelvora32Doc::s_services;

// The table is a function-local static, built at the first call and shared by all documents. A
// row's third member is the handler that updates the command's state in the user interface.
const CommandTable<CDelvora32Doc>& CDelvora32Doc::Commands() {
    static const CommandTable<CDelvora32Doc> table = {
        {32870, &CDelvora32Doc::OnExportSegy},
        {33123, &CDelvora32Doc::OnExportDzt},
        {33304, &CDelvora32Doc::OnExportSegyStandard},
        {32773, &CDelvora32Doc::OnAntennaParams},
        {32810, &CDelvora32Doc::OnProcessingOptions},
        {32857, &CDelvora32Doc::OnToggle15BitColor, &CDelvora32Doc::OnUpdate15BitColor},
        {32862, &CDelvora32Doc::OnReverse},
        {32874, &CDelvora32Doc::OnLoadColourLevels},
        {33214, &CDelvora32Doc::OnCorrectPhase},
        {40045, &CDelvora32Doc::OnCreateHeightTable},
        {33211, &CDelvora32Doc::OnNextFile, &CDelvora32Doc::OnUpdateNextFile},
        {33212, &CDelvora32Doc::OnPreviousFile, &CDelvora32Doc::OnUpdatePreviousFile},
    };
    return table;
}

namespace {

constexpr unsigned kIdsReverse = 51923, kIdsOptionsChanged = 52051;

// A return inside f leaves only the lambda, which is how handlers give up early. The catch takes
// SE_Exception alone.
template <class F>
void Guarded(F&& f) {
    try {
        RunGuardedCall(std::forward<F>(f));
    } catch (SE_Exception e) {
        e.Report();
    }
}

} // namespace

void CDelvora32Doc::OnAntennaParams() {
    // The antenna table belongs to the radar's device layer; it runs its own
    // dialog even when the link to the radar did not open.
    Guarded([&] {
        if (s_services.antennaParams)
            s_services.antennaParams(*this);
    });
}

void CDelvora32Doc::OnProcessingOptions() {
    Guarded([&] {
        if (!s_services.processingOptions)
            return;
        // The dialog works on copies, so Cancel leaves the document as it was.
        int trend = m_nTrendOrder, median = m_nMedianWindow, subtract = m_nSubtractWindow;
        // The float threshold is cut to an int for the dialog: 2000.7 is shown as 2000, and
        // leaving it at 2000 counts as unchanged, so the stored fraction survives.
        const int oldThreshold = m_nLiveProfile ? int(m_profile.m_header.fThreshold) : m_oldProfile.m_nThreshold;
        int threshold = oldThreshold;
        bool normalize = m_nLiveProfile ? m_profile.m_bNormalize : m_oldProfile.m_bNormalize;
        if (!s_services.processingOptions(trend, median, subtract, m_nTraceCount, threshold, normalize))
            return;
        // These values and the normalize flag are kept even when the threshold stays the same;
        // only a new threshold makes an undo step.
        m_nTrendOrder = trend;
        m_nMedianWindow = median;
        m_nSubtractWindow = subtract;
        (m_nLiveProfile ? m_profile.m_bNormalize : m_oldProfile.m_bNormalize) = normalize;
        if (threshold == oldThreshold)
            return;
        if (!SaveUndo(kIdsOptionsChanged))
            return;
        if (m_nLiveProfile) {
            m_profile.m_header.fThreshold = float(threshold);
            // The flag bits are cleared before the first arrival is computed for the new
            // threshold, and the depth scale follows it. The older profile's branch keeps the same
            // order with its own two fields.
            m_profile.m_header.dwFlags &= ~(0x200u | 0x4u | 0x8u);
            m_profile.CalcFirstArrival();
            m_profile.CalcDepthScale();
        } else {
            m_oldProfile.m_nThreshold = threshold;
            m_oldProfile.m_header.FirstArrivalState = 0;
            m_oldProfile.m_header.ShiftActive = 0;
            m_oldProfile.FindDirectWave();
            m_oldProfile.BuildDepthTable();
        }
        UpdateAllViews();
    });
}

void CDelvora32Doc::OnToggle15BitColor() {
    Guarded([&] {
        m_b15BitColor = !m_b15BitColor;
        if (m_nLiveProfile)
            m_profile.SetPalette555(m_b15BitColor);
        else
            m_oldProfile.SetPalette555(m_b15BitColor);
        UpdateAllViews();
    });
}

void CDelvora32Doc::OnUpdate15BitColor(CCmdUI& ui) { ui.SetCheck(m_b15BitColor); }

void CDelvora32Doc::OnReverse() {
    Guarded([&] {
        // SaveUndo has already told the user about a failure, so the command just stops.
        if (!SaveUndo(kIdsReverse))
            return;
        if (m_nLiveProfile)
            m_profile.Reverse();
        else
            m_oldProfile.Reverse();
        UpdateAllViews();
    });
}

void CDelvora32Doc::OnCorrectPhase() {
    Guarded([&] {
        if (!SaveUndo(kIdsReverse))
            return;
        // The older profile has no phase correction; the snapshot is still taken.
        if (m_nLiveProfile)
            m_profile.CorrectPhase();
        UpdateAllViews();
    });
}

void CDelvora32Doc::OnLoadColourLevels() {
    Guarded([&] {
        // The settings file beside the program: its name plus "Set.ini".
        const std::string file = "Delvora32Set.ini";
        const std::string section = LoadString(51472);
        m_oldProfile.m_nWhite = GetPrivateProfileInt(section, "WhiteProcent", 30, file);
        m_oldProfile.m_nBlack = GetPrivateProfileInt(section, "BlackProcent", 80, file);
        // Writing the values straight back leaves both keys in the file, even when the defaults 30
        // and 80 were used.
        WritePrivateProfileString(section, "WhiteProcent", std::to_string(m_oldProfile.m_nWhite), file);
        WritePrivateProfileString(section, "BlackProcent", std::to_string(m_oldProfile.m_nBlack), file);
    });
}

void CDelvora32Doc::OnCreateHeightTable() {
    Guarded([&] {
        FileAsk ask;
        ask.save = true;
        ask.title = LoadString(70042);
        ask.filter = LoadString(51902);
        ask.defExt = "txt";
        ask.proposal = "HeightTable";
        ask.folder = FolderPart(GetPathName());
        std::string path = AskFilePath(ask);
        if (path.empty())
            return;
        if (Extension(path).empty())
            path += ".txt";
        // Without O_TRUNC an existing file keeps its content, and O_APPEND puts the headings at
        // its end.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            ShowMessage(LoadString(128) + ": " + path + "\n" + std::strerror(errno), {}, MsgIcon::Error);
            return;
        }
        // The two heading lines in UTF-16LE, no byte-order mark.
        const std::u16string text = u"# NПикета     ПоправкаX      ПоправкаZ \r\n# \r\n";
        std::string bytes;
        // The low byte goes first whatever the machine's byte order: '#' (U+0023) becomes 23 00
        // and 'П' (U+041F) becomes 1F 04.
        for (char16_t c : text) {
            bytes += char(c & 0xff);
            bytes += char(c >> 8);
        }
        const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (!ok) {
            ShowMessage(LoadString(128) + ": " + path + "\n" + std::strerror(err), {}, MsgIcon::Error);
            return;
        }
        if (s_services.openWithShell)
            s_services.openWithShell(path);
    });
}

} // namespace dlv
